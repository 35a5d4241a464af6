// The publishing plan in the report: what became of each planned time per day and account, from a
// journal in a real folder, in the text, the JSON and the page's chart and table; bounded for many
// accounts and days; nothing of it without planned records.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "journal/journal_files.h"
#include "journal/journal_report.h"
#include "journal/plan_outcomes.h"
#include "journal/report_html.h"
#include "journal/report_page.h"
#include "journal/report_svg.h"
#include "temp_dir.h"

namespace vidrella::journal {
namespace {

using R = AttemptResult;
using run::FailureReason;

// Account 102 carries this markup as its nickname. The text table and the JSON must give it back
// unchanged, while the page must show it only in escaped form.
constexpr const char* kHostileNickname = "<img src=x onerror=alert(1)>";

// Builds one journal line, deriving nickname and video path from the id and the planned time:
// "101" with "09:00" gives "/素材/101-09:00.mp4". Records of one account and time thus share a
// video, and other times get another. An empty `planned` makes a record outside the plan.
JournalRecord record(std::string time, std::string cacheId, R result, std::string planned,
                     FailureReason reason = FailureReason::None, std::string step = {}) {
  JournalRecord r;
  r.time = std::move(time);
  r.cacheId = std::move(cacheId);
  r.nickname = "号" + r.cacheId;
  // Has to come before `planned` is moved into the record below. It reads `r.cacheId` because the
  // parameter itself was already moved from.
  r.videoPath = "/素材/" + r.cacheId + "-" + planned + ".mp4";
  r.sha256 = std::string(64, 'a');
  r.result = result;
  r.reason = reason;
  r.step = std::move(step);
  r.planned = std::move(planned);
  return r;
}

// Counts occurrences that don't overlap, as each search resumes past the last match. `what` must
// not be empty: the search would then find the same position forever.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++found;
  return found;
}

// Returns the section from its opening tag up to the first closing tag, so a nested section would
// cut it short. A missing section gives an empty string, in which every count is 0; a test
// expecting absence from it should first check that it isn't empty.
std::string sectionOf(const std::string& html, const std::string& id) {
  std::size_t at = html.find("<section id=\"" + id + "\">");
  if (at == std::string::npos) return {};
  return html.substr(at, html.find("</section>", at) - at);
}

class PlanReport : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on with
  // the records written so far.
  void write(const std::vector<JournalRecord>& records) {
    JournalWriter writer(logsFolder(dir_.path()));
    for (const auto& r : records) ASSERT_TRUE(writer.append(r));
  }
  // A planned day of three accounts: published, failed, skipped, may have gone out, stopped.
  void writePlannedDay() {
    // Seven planned times in all: three of account 101, two of 102 and two of 103. The tests'
    // totals rest on this, so a new planned time here changes them.
    std::vector<JournalRecord> records = {
        record("2027-01-04 08:00:00", "101", R::Published, ""),  // outside the plan
        record("2027-01-04 09:01:00", "101", R::Starting, "09:00"),
        record("2027-01-04 09:04:00", "101", R::Published, "09:00"),
        record("2027-01-04 09:05:00", "102", R::Starting, "09:00"),
        record("2027-01-04 09:06:00", "102", R::Submitting, "09:00", FailureReason::None,
               "submitPublication"),
        record("2027-01-04 09:07:00", "102", R::Stopped, "09:00", FailureReason::Stopped,
               "submitPublication"),
        record("2027-01-04 12:31:00", "101", R::Starting, "12:30"),
        record("2027-01-04 12:33:00", "101", R::Failed, "12:30", FailureReason::UploadRefused, "startUpload"),
        record("2027-01-04 12:34:00", "102", R::Starting, "12:30"),
        record("2027-01-04 12:35:00", "102", R::Stopped, "12:30", FailureReason::Stopped),
        record("2027-01-04 19:30:00", "101", R::Skipped, "18:00"),
        record("2027-01-04 19:30:00", "103", R::Skipped, "09:00"),
        // begun before midnight, published after it: a time of the day it was begun
        record("2027-01-04 23:59:30", "103", R::Starting, "23:30"),
        record("2027-01-05 00:01:00", "103", R::Published, "23:30")};
    // Replaces the nickname in every record of 102, so it doesn't matter from which of them the
    // report takes the name.
    for (auto& r : records)
      if (r.cacheId == "102") r.nickname = kHostileNickname;
    write(records);
  }
  testing::TempDir dir_;
};

TEST_F(PlanReport, TheTextAndTheJsonTellEachPlannedTimeByDayAndAccount) {
  writePlannedDay();
  Report report = makeReport(dir_.path(), "");
  std::string table = reportTable(report);
  EXPECT_NE(table.find("a planned time no run reached left no record"), std::string::npos) << table;
  // The line lists all planned times first, then only the outcomes that occurred. The 08:00
  // publication has no planned time and must not appear.
  EXPECT_NE(table.find("2027-01-04  account 101 (号101)  planned 09:00 12:30 18:00; published 09:00; "
                       "failed 12:30; skipped 18:00\n"),
            std::string::npos)
      << table;
  // Both times end in a Stopped record, yet differ: 09:00 had reached Submitting, so the video may
  // be out, while 12:30 was stopped before that.
  EXPECT_NE(table.find("2027-01-04  account 102 (" + std::string(kHostileNickname) +
                       ")  planned 09:00 12:30; unconfirmed 09:00; not finished 12:30\n"),
            std::string::npos)
      << table;
  EXPECT_NE(
      table.find("2027-01-04  account 103 (号103)  planned 09:00 23:30; published 23:30; skipped 09:00\n"),
      std::string::npos)
      << table;
  EXPECT_EQ(table.find("2027-01-05  account"), std::string::npos) << "the attempt begun on the 4th";

  auto json = nlohmann::json::parse(reportJson(report));
  // One entry per day and account; a fourth would mean that the publication after midnight had
  // opened a day of its own.
  ASSERT_EQ(json["plan"].size(), 3u);
  const auto& first = json["plan"][0];
  EXPECT_EQ(first["date"], "2027-01-04");
  EXPECT_EQ(first["id"], "101");
  EXPECT_EQ(first["planned"], (std::vector<std::string>{"09:00", "12:30", "18:00"}));
  EXPECT_EQ(first["published"], (std::vector<std::string>{"09:00"}));
  EXPECT_EQ(first["failed"], (std::vector<std::string>{"12:30"}));
  EXPECT_EQ(first["skipped"], (std::vector<std::string>{"18:00"}));
  EXPECT_EQ(first["times"][1]["reason"], "upload_refused");
  // The time given is that of the record that settled the outcome, not of the Starting record at
  // 12:31.
  EXPECT_EQ(first["times"][1]["time"], "2027-01-04 12:33:00");
  EXPECT_EQ(json["plan"][1]["nickname"], kHostileNickname);
  EXPECT_EQ(json["plan"][1]["unconfirmed"], (std::vector<std::string>{"09:00"}));
  // The JSON key is "open" for what the text table calls "not finished".
  EXPECT_EQ(json["plan"][1]["open"], (std::vector<std::string>{"12:30"}));
}

TEST_F(PlanReport, ThePageChartsEveryTimeAsAMarkOfItsOutcomeWithItsTextsEscaped) {
  writePlannedDay();
  ReportPageWrite written = writeReportPage(dir_.path(), "", dir_.file("report.html"), "now");
  ASSERT_TRUE(written.written) << written.problem;
  std::string html = dir_.read("report.html");
  std::string plan = sectionOf(html, "plan");
  ASSERT_FALSE(plan.empty());
  // The trailing space matches the class "mark" only when another class follows it, and keeps out
  // longer names that merely begin with "mark".
  EXPECT_EQ(count(plan, "class=\"mark "), 7u);
  // The expected numbers add up to the seven marks, so no mark can carry an outcome outside this
  // list.
  for (auto [outcome, marks] :
       {std::pair{"published", 2u}, {"failed", 1u}, {"skipped", 2u}, {"unconfirmed", 1u}, {"open", 1u}})
    EXPECT_EQ(count(plan, std::string("data-outcome=\"") + outcome + "\""), marks) << outcome;
  EXPECT_NE(plan.find("2027-01-04 号101（101） 12:30：失败，页面未接受视频文件"), std::string::npos);
  EXPECT_NE(plan.find(">09:00</text>"), std::string::npos) << "the time is written in its mark";
  EXPECT_NE(plan.find("不留记录"), std::string::npos) << "the legend says what the journal cannot tell";

  // Searched in the whole page, not just the plan, since other sections may show the same
  // nickname.
  EXPECT_EQ(html.find(kHostileNickname), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  // Shows that the name was escaped rather than dropped, which the absence checks alone would not
  // tell.
  EXPECT_NE(plan.find("&lt;img src=x onerror=alert(1)&gt;（102）"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST_F(PlanReport, AJournalWithoutPlannedRecordsShowsNothingOfThePlan) {
  JournalRecord unplanned = record("2027-01-04 09:04:00", "101", R::Published, "");
  JournalRecord notATime =
      record("2027-01-04 10:04:00", "101", R::Failed, "<b>9 uhr</b>", FailureReason::UploadRefused);
  // The path built by `record` contains the planned text. Without this replacement, the search for
  // "9 uhr" below could hit the video path instead of the plan.
  notATime.videoPath = "/素材/a.mp4";
  write({unplanned, notATime});
  // A line with no time of day in a day's file: no day of a plan to show it in.
  JournalRecord noTime = record("", "101", R::Skipped, "09:00");
  // Appending keeps the two records already written. The temporary stream closes at the end of the
  // statement, so the line is in the file before the report reads it.
  std::ofstream(dir_.file("logs/journal-2027-01-04.jsonl"), std::ios::app) << toJsonLine(noTime) << "\n";
  Report report = makeReport(dir_.path(), "");
  // Looks for the bare letters, so no nickname, path or other text in this table may contain
  // "plan".
  EXPECT_EQ(reportTable(report).find("plan"), std::string::npos);
  EXPECT_FALSE(nlohmann::json::parse(reportJson(report)).contains("plan"));
  ASSERT_TRUE(writeReportPage(dir_.path(), "", dir_.file("report.html"), "now").written);
  std::string html = dir_.read("report.html");
  EXPECT_EQ(html.find("id=\"plan\""), std::string::npos);
  EXPECT_EQ(html.find("发布计划"), std::string::npos);
  EXPECT_EQ(html.find("9 uhr"), std::string::npos);
}

// The order of records matters: once Submitting is noted, a stop, a give-up or silence leaves the
// time unconfirmed, whereas a recorded failure settles it as failed. A publication outranks
// whatever comes before or after it.
TEST(PlanOutcomes, EachTimeEndsAsItsAttemptsSay) {
  struct Case {
    const char* name;
    std::vector<JournalRecord> records;
    PlanOutcome outcome;
  } cases[] = {
      {"a crash past the publish button may have gone out",
       {record("2027-01-04 09:00:00", "1", R::Starting, "09:00"),
        record("2027-01-04 09:03:00", "1", R::Submitting, "09:00", FailureReason::None, "submitPublication")},
       PlanOutcome::Unconfirmed},
      {"the page's refusal after the button is a failure",
       {record("2027-01-04 09:03:00", "1", R::Submitting, "09:00", FailureReason::None, "submitPublication"),
        record("2027-01-04 09:04:00", "1", R::Failed, "09:00", FailureReason::UploadRefused,
               "submitPublication")},
       PlanOutcome::Failed},
      {"given up in the publish step may have gone out",
       {record("2027-01-04 09:03:00", "1", R::Submitting, "09:00", FailureReason::None, "submitPublication"),
        record("2027-01-04 09:09:00", "1", R::GivenUp, "09:00", FailureReason::GivenUp, "submitPublication")},
       PlanOutcome::Unconfirmed},
      {"an unconfirmed record",
       {record("2027-01-04 09:09:00", "1", R::Unconfirmed, "09:00")},
       PlanOutcome::Unconfirmed},
      {"stopped, then made up and published",
       {record("2027-01-04 09:00:00", "1", R::Starting, "09:00"),
        record("2027-01-04 09:01:00", "1", R::Stopped, "09:00", FailureReason::Stopped),
        record("2027-01-04 09:20:00", "1", R::Starting, "09:00"),
        record("2027-01-04 09:22:00", "1", R::Published, "09:00")},
       PlanOutcome::Published},
      {"a later failure does not undo a publication",
       {record("2027-01-04 09:22:00", "1", R::Published, "09:00"),
        record("2027-01-04 09:40:00", "1", R::Failed, "09:00", FailureReason::UploadRefused)},
       PlanOutcome::Published},
      {"no video for the time",
       {record("2027-01-04 09:00:00", "1", R::NoVideo, "09:00")},
       PlanOutcome::Failed},
      {"only begun", {record("2027-01-04 09:00:00", "1", R::Starting, "09:00")}, PlanOutcome::Open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanOutcomes outcomes;
    for (const auto& r : c.records) outcomes.note(r);
    auto days = outcomes.days();
    // Each case holds one account and one time, so exactly one of each is expected. The ASSERTs
    // guard the indexing below; a failure ends the whole test, not just this case.
    ASSERT_EQ(days.size(), 1u);
    ASSERT_EQ(days[0].times.size(), 1u);
    EXPECT_EQ(days[0].times[0].outcome, c.outcome);
  }
}

// 50 accounts with 3 times a day over 9 days: the chart keeps to the newest 7 days and the 12 accounts
// with the most times, the others counted in one row; the table shows its newest 200 rows.
TEST(PlanChart, ManyAccountsAndDaysStayBounded) {
  // Records are handed straight to the builder, so the folder need not exist.
  ReportPageBuilder builder("/nonexistent-logs");
  for (int day = 1; day <= 9; ++day)
    for (int account = 0; account < 50; ++account)
      for (const char* time : {"09:00", "12:30", "18:00"}) {
        // Account 149 has a fourth time, so it is charted first; a few of the others fail.
        std::string date = "2027-01-0" + std::to_string(day);
        std::string id = std::to_string(100 + account);
        // Every seventh account fails, beginning with 100; 149 is among them, as 49 % 7 is 0. The
        // reason is passed for published records too.
        builder.add(record(date + " " + time + ":10", id, account % 7 ? R::Published : R::Failed, time,
                           FailureReason::UploadRefused));
        // Hangs on the 18:00 pass so that the extra time is added once a day. Converting to a
        // string compares the text rather than the pointers.
        if (account == 49 && std::string(time) == "18:00")
          builder.add(record(date + " 21:00:10", id, R::Skipped, "21:00"));
      }
  ReportPage page = builder.build(std::nullopt);
  PlanChartView view = planChartView(page.plan);
  EXPECT_EQ(view.dates.front(), "2027-01-03");
  EXPECT_EQ(view.dates.size(), 7u);
  // Nine days less the seven charted leave the 1st and 2nd.
  EXPECT_EQ(view.earlierDays, 2u);
  ASSERT_EQ(view.accountIds.size(), kChartedAccounts);
  EXPECT_EQ(view.accountIds.front(), "149");
  EXPECT_EQ(view.otherAccounts, 38u);

  std::string html = reportHtml(page, "/nonexistent-logs", "now");
  std::string plan = sectionOf(html, "plan");
  // Per day, eleven charted accounts have three marks and account 149 has four: 37 a day, 259 over
  // seven days.
  EXPECT_EQ(count(plan, "class=\"mark "), 7u * (11 * 3 + 4));
  EXPECT_EQ(count(plan, "data-date=\"2027-01-02\""), 0u);
  EXPECT_NE(plan.find("其他 38 个账号"), std::string::npos);
  EXPECT_GE(count(plan, "class=\"plan-others "), 7u);
  EXPECT_NE(plan.find("2027-01-09 其他账号：已发布"), std::string::npos);
  EXPECT_EQ(count(plan, "<tr><td>"), 200u);
  // The table has a row per day and account: 9 × 50 = 450, of which 200 are shown and 250 only
  // counted. Unlike the chart, it isn't limited to seven days.
  EXPECT_NE(plan.find("另有 250 行较早"), std::string::npos);
  EXPECT_LT(plan.size(), 300'000u);
}

TEST(PlanChart, ADayWithMoreTimesThanMarksCountsTheRest) {
  PlanOutcomes outcomes;
  for (int hour = 0; hour < 20; ++hour) {
    char time[8];
    std::snprintf(time, sizeof time, "%02d:00", hour);
    // All twenty records share one journal time; only the planned time tells them apart, so they
    // count as twenty times of one day.
    outcomes.note(record("2027-01-04 23:00:00", "1", R::Published, time));
  }
  std::string svg = planChart(outcomes.days(), planChartView(outcomes.days()));
  // The last place goes to the "+9" label, so one mark fewer than the limit is drawn: 11 marks and
  // 9 counted make up the 20 times.
  EXPECT_EQ(count(svg, "class=\"mark "), kMostMarksPerDay - 1);
  EXPECT_NE(svg.find(">+9</text>"), std::string::npos);
}

}  // namespace
}  // namespace vidrella::journal
