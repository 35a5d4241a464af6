// The publishing plan by itself: reading times and numbers, the day's times with their drawn offsets, and
// which times are due, made up or skipped at a given moment.

#include "run/publish_plan.h"
#include "run/plan_settings.h"
#include "run/run_settings.h"

#include <gtest/gtest.h>

#include "run_fixture.h"

namespace vidrella::run {
namespace {

using namespace std::chrono_literals;

// Minutes past 59 have to carry over into hours: the offset test below calls at(4, 0, 540) and
// means 09:00 on the 4th.
Clock::TimePoint at(int day, int hour, int minute, int second = 0) {
  return run::testing::januaryTime(day, hour, minute, second);
}

TEST(PlanTimesTest, NumbersAreDigitsWithinTheirRange) {
  // An empty field reads as the number 0 and is no error, so nullopt is left for text that cannot
  // be used at all.
  EXPECT_EQ(planNumber("", 10), 0);
  EXPECT_EQ(planNumber(" 7 ", 10), 7);
  // The upper limit is itself allowed: with a limit of 10, "10" reads as 10 and "11" gives
  // nullopt.
  EXPECT_EQ(planNumber("10", 10), 10);
  EXPECT_EQ(planNumber("11", 10), std::nullopt);
  EXPECT_EQ(planNumber("-1", 10), std::nullopt);
  EXPECT_EQ(planNumber("2个", 10), std::nullopt);
  // Eleven digits do not fit a 32-bit int; such a number must be refused and not wrap round to a
  // small one that looks valid.
  EXPECT_EQ(planNumber("99999999999", kMostDailyCap), std::nullopt);
  // The problem text has to contain the field name it was given, so the user can tell which field
  // to correct. An empty text means there is no problem, as with 720, the largest offset accepted.
  EXPECT_NE(dailyCapProblem("编辑框_每日上限", "x").find("编辑框_每日上限"), std::string::npos);
  EXPECT_NE(offsetProblem("编辑框_随机偏移", "721").find("编辑框_随机偏移"), std::string::npos);
  EXPECT_EQ(offsetProblem("编辑框_随机偏移", "720"), "");
}

TEST(PlanDayTest, OffsetsAreFixedForTheDayAndAccountAndStayWithinRange) {
  // Times are minutes since midnight: 540 is 09:00, 750 is 12:30 and 1080 is 18:00. The 0 is the
  // daily cap and the 15 is the greatest offset in minutes, either way.
  PlanRule rule{{540, 750, 1080}, 0, 15};
  std::vector<PlannedTime> first = timesOfDay(rule, "account-a", at(4, 0, 0));
  EXPECT_EQ(first, timesOfDay(rule, "account-a", at(4, 0, 0)));  // a restart draws the same
  // An ASSERT, because the loops below index the first three entries and must not run on a shorter
  // list.
  ASSERT_EQ(first.size(), 3u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    Clock::TimePoint nominal = at(4, 0, rule.minutes[i]);
    EXPECT_LE(first[i].at, nominal + 15min);
    EXPECT_GE(first[i].at, nominal - 15min);
  }
  // Another account or another day draws other offsets (the same second for all would be a sign of
  // a draw that ignores them).
  int differentAccount = 0, differentDay = 0;
  std::vector<PlannedTime> other = timesOfDay(rule, "account-b", at(4, 0, 0));
  std::vector<PlannedTime> nextDay = timesOfDay(rule, "account-a", at(5, 0, 0));
  for (std::size_t i = 0; i < 3; ++i) {
    differentAccount += other[i].at != first[i].at;
    // Taking 24 hours off puts both days' times on the same date, so a difference that remains
    // comes from the offset alone.
    differentDay += nextDay[i].at - 24h != first[i].at;
  }
  // One differing time out of three is enough, since two separate draws may land on the same
  // offset by chance.
  EXPECT_GT(differentAccount, 0);
  EXPECT_GT(differentDay, 0);
  // Without an offset the times are the nominal ones.
  std::vector<PlannedTime> exact = timesOfDay({{540}, 0, 0}, "account-a", at(4, 0, 0));
  EXPECT_EQ(exact, (std::vector<PlannedTime>{{"09:00", at(4, 9, 0)}}));
}

TEST(PlanDayTest, AnOffsetNeverLeavesTheDay) {
  for (const char* account : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
    // The two extremes: 0 is midnight, which a draw of -720 minutes would take to noon of the day
    // before, and 1439 is 23:59, which +720 would take to 11:59 of the day after. The day is half
    // open, so midnight of the 5th is already outside.
    for (const PlannedTime& time : timesOfDay({{0, 1439}, 0, 720}, account, at(4, 0, 0))) {
      EXPECT_GE(time.at, at(4, 0, 0));
      EXPECT_LT(time.at, at(5, 0, 0));
    }
  }
}

TEST(PlanDayTest, StateAtAMoment) {
  std::vector<PlannedTime> times{{"09:00", at(4, 9, 0)}, {"12:30", at(4, 12, 30)}, {"18:00", at(4, 18, 0)}};
  struct Case {
    const char* name;
    Clock::TimePoint now;
    // How many videos went out that day, then the nominal times already served. The two are
    // separate because a publication outside the plan uses up the cap without serving a time.
    PlanDay day;
    int cap;
    std::vector<std::string> missed;
    const char* due;   // "" none
    const char* next;  // "" none
    bool full;
  } cases[] = {
      {"before the first", at(4, 8, 0), {}, 3, {}, "", "09:00", false},
      {"at the first", at(4, 9, 0), {}, 3, {}, "09:00", "12:30", false},
      {"59 minutes late is made up", at(4, 9, 59, 59), {}, 3, {}, "09:00", "12:30", false},
      {"60 minutes late is skipped", at(4, 10, 0), {}, 3, {"09:00"}, "", "12:30", false},
      {"served times are passed", at(4, 12, 40), {1, {"09:00"}}, 3, {}, "12:30", "18:00", false},
      {"the cap ends the day", at(4, 12, 40), {2, {"09:00"}}, 2, {}, "", "", true},
      {"publications outside the plan count", at(4, 9, 10), {2, {}}, 2, {}, "", "", true},
      {"after the last", at(4, 20, 0), {1, {"09:00", "12:30"}}, 3, {"18:00"}, "", "", false},
      {"everything served", at(4, 19, 0), {3, {"09:00", "12:30", "18:00"}}, 5, {}, "", "", false},
      {"two late times go out in time order", at(4, 12, 45), {}, 3, {"09:00"}, "12:30", "18:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At 12:45 with nothing served, 09:00 is 225 minutes late and missed, 12:30 is 15 minutes late
    // and due, and 18:00 is next. Once the count reaches the cap, due and next are both empty,
    // even with 18:00 still ahead.
    PlanState state = planState(times, c.day, c.cap, c.now);
    std::vector<std::string> missed;
    for (const PlannedTime& time : state.missed) missed.push_back(time.nominal);
    EXPECT_EQ(missed, c.missed);
    EXPECT_EQ(state.due ? state.due->nominal : "", c.due);
    EXPECT_EQ(state.next ? state.next->nominal : "", c.next);
    EXPECT_EQ(state.full, c.full);
  }
}

TEST(PlanDayTest, CapOfZeroIsEveryTime) {
  // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
  // With a cap of 0 the two times give 2; a cap of 1 stands as it is.
  EXPECT_EQ((PlanRule{{540, 600}, 0, 0}).cap(), 2);
  EXPECT_EQ((PlanRule{{540, 600}, 1, 0}).cap(), 1);
}

}  // namespace
}  // namespace vidrella::run

namespace vidrella::run {
namespace {

TEST(PlanRuleTest, AnAccountsOwnTimesAndCapWinOverTheWindows) {
  form::FormModel form;
  form.setText("编辑框_发布时段", "09:00 18:00");
  form.setText("编辑框_每日上限", "1");
  form.setText("编辑框_随机偏移", "5");
  struct Case {
    const char* name;
    // Times first, then the cap, both as typed. Each falls back on its own: an empty text takes
    // the window's value, while "0" is a value and replaces the window's 1, giving 2 for the two
    // window times.
    AccountPlanMembers own;
    std::vector<int> minutes;
    int cap;
  } cases[] = {
      {"none of its own", {"", ""}, {540, 1080}, 1},
      {"its own times", {"07:30", ""}, {450}, 1},
      {"its own cap", {"", "3"}, {540, 1080}, 3},
      {"its own cap of 0: every time", {"", "0"}, {540, 1080}, 2},
      {"both", {"10:00 11:00 12:00", "2"}, {600, 660, 720}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanRule rule = planRuleOf(runSettingsOf(form).plan, c.own);
    EXPECT_EQ(rule.minutes, c.minutes);
    EXPECT_EQ(rule.cap(), c.cap);
    // The offset stays the window's 5 in each case, whatever the account sets for itself.
    EXPECT_EQ(rule.offsetMinutes, 5);
  }
  EXPECT_EQ(planSettingsProblem(runSettingsOf(form).plan), "");
  // A numeral written as a character is not a digit, so it is refused. The settings are read from
  // the form again in the next line, which is how the change is seen.
  form.setText("编辑框_随机偏移", "五");
  EXPECT_NE(planSettingsProblem(runSettingsOf(form).plan).find("编辑框_随机偏移"), std::string::npos);
  EXPECT_NE(planSettingProblem("发布时段", "7点").find("发布时段"), std::string::npos);
  EXPECT_NE(planSettingProblem("每日上限", "x").find("每日上限"), std::string::npos);
}

}  // namespace
}  // namespace vidrella::run
