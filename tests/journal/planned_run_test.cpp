// The publishing plan's run of the scheduler in virtual time, over a real journal in a temporary folder:
// one video at each planned time, the daily cap counted from the journal across restarts, times made up
// or skipped, the forbidden hours, the next day's times, turns side by side.

#include <algorithm>
#include <map>

#include "../run/run_fixture.h"
#include "journal/run_journal.h"
#include "run/plan_settings.h"
#include "run/run_settings.h"
#include "settled_time.h"

namespace vidrella::journal {
namespace {

using namespace std::chrono_literals;
namespace ctl = run::controls;
using run::PlannedTime;

Clock::TimePoint at(int day, int hour, int minute) {
  return run::testing::januaryTime(day, hour, minute);
}

class PlannedRunTest : public ::testing::Test {
 protected:
  explicit PlannedRunTest(VirtualClock::Mode mode = VirtualClock::Mode::Automatic)
      : clock_(at(4, 0, 0), mode), publisher_(clock_) {
    form_.setChecked(ctl::kPlanOn, true);
    form_.setChecked(ctl::kLoop, false);
    form_.setText(ctl::kVideoInterval, "0");
    form_.setText(ctl::kPlanOffset, "0");
    form_.setText(ctl::kPlanDailyCap, "0");
    journal_ = makeJournal();
  }

  std::unique_ptr<RunJournal> makeJournal() {
    return std::make_unique<RunJournal>(RunJournalParts{dir_.path(), clock_, driver_});
  }

  // An account with `videos` files of bytes of their own, and its own plan members.
  void addAccount(const std::string& id, int videos, run::AccountPlanMembers own = {}) {
    int row = form_.addRow();
    std::string folder = dir_.file("m" + id);
    form_.setCell(row, form::columns::kNickname, "nick" + id);
    form_.setCell(row, form::columns::kMaterialFolder, folder);
    form_.setCell(row, form::columns::kAccountId, id);
    for (int v = 1; v <= videos; ++v)
      material_.videos[folder].push_back(
          dir_.write("m" + id + "/v" + std::to_string(v) + ".mp4", "video " + id + " " + std::to_string(v)));
    own_[id] = own;
  }

  void run(int parallel = 1) {
    run::RunBoard board(form_, &log_);
    auto accountPlan = [this](const std::string& id, std::string&) { return own_[id]; };
    run::UploadScheduler scheduler({board,
                                    clock_,
                                    driver_,
                                    material_,
                                    publisher_,
                                    journal_.get(),
                                    {},
                                    &journal_->repeats(),
                                    nullptr,
                                    {},
                                    &journal_->planDays(),
                                    accountPlan},
                                   0, parallel);
    scheduler.run(stop_.get_token());
  }

  // Stops the run once the clock reaches `when`, as the toggle does.
  std::unique_ptr<PeriodicTask> stopAt(Clock::TimePoint when) {
    return clock_.every(1min, [this, when] {
      if (clock_.now() >= when) stop_.request_stop();
    });
  }

  // The drawn times of an account, as the plan draws them.
  std::vector<PlannedTime> timesOf(const std::string& id, int day) {
    run::PlanRule rule = run::planRuleOf(run::runSettingsOf(form_).plan, own_[id]);
    return run::timesOfDay(rule, journal_->planDays().accountOf(id), at(day, 0, 0));
  }

  std::vector<Clock::TimePoint> callsOf(const std::string& id) const {
    std::vector<Clock::TimePoint> times;
    for (const auto& call : publisher_.calls)
      if (call.cacheId == id) times.push_back(call.at);
    return times;
  }

  std::vector<JournalRecord> recordsOf(AttemptResult result) {
    std::vector<JournalRecord> found;
    for (auto& r : readJournal(logsFolder(dir_.path())))
      if (r.result == result) found.push_back(r);
    return found;
  }

  vidrella::testing::TempDir dir_;
  form::FormModel form_;
  VirtualClock clock_;
  browser::ScriptedBrowserDriver driver_;
  run::testing::QueuedMaterial material_;
  run::testing::ScriptedPublisher publisher_;
  run::testing::RecordingLog log_;
  std::stop_source stop_;
  std::unique_ptr<RunJournal> journal_;
  std::map<std::string, run::AccountPlanMembers> own_;
};

// Each publication starts at its drawn time or within the few seconds the turns before it took.
void expectAtTimes(const std::vector<Clock::TimePoint>& calls, const std::vector<PlannedTime>& planned,
                   std::size_t count) {
  ASSERT_EQ(calls.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_GE(calls[i], planned[i].at) << planned[i].nominal;
    EXPECT_LT(calls[i], planned[i].at + 2min) << planned[i].nominal;
  }
}

TEST_F(PlannedRunTest, ADayOfThreeAccountsWithTheirOwnTimesCapsAndOffsets) {
  form_.setText(ctl::kPlanTimes, "09:00 12:30 18:00");
  form_.setText(ctl::kPlanDailyCap, "2");
  form_.setText(ctl::kPlanOffset, "20");
  addAccount("101", 5);
  addAccount("102", 5, {"08:00 10:00 20:00 22:00", "3"});
  addAccount("103", 5, {"", "0"});
  run();
  expectAtTimes(callsOf("101"), timesOf("101", 4), 2);  // its cap below its three times
  expectAtTimes(callsOf("102"), timesOf("102", 4), 3);
  expectAtTimes(callsOf("103"), timesOf("103", 4), 3);  // 0: as many as there are times
  EXPECT_EQ(recordsOf(AttemptResult::Published).size(), 8u);
  // The run ended with the day's plan, as the offsets left the times within the day.
  EXPECT_LT(clock_.now(), at(5, 0, 0));
  // The offsets moved the times: not every account publishes at the nominal minute.
  int offNominal = 0;
  for (std::string id : {"101", "102", "103"})
    for (const PlannedTime& time : timesOf(id, 4))
      offNominal += formatLocalTime(time.at, "%H:%M") != time.nominal;
  EXPECT_GT(offNominal, 0);
  // Every published record names the time it served.
  for (const JournalRecord& record : recordsOf(AttemptResult::Published))
    EXPECT_FALSE(record.planned.empty());
}

TEST_F(PlannedRunTest, ARestartOrAStopAndStartNeverServesATimeTwiceAndTheCapHolds) {
  for (bool freshJournal : {true, false}) {
    SCOPED_TRACE(freshJournal ? "restart" : "stop and start");
    std::filesystem::remove_all(files::toFsPath(logsFolder(dir_.path())));
    journal_ = makeJournal();
    publisher_.calls.clear();
    material_.videos.clear();
    form_.clearRows();
    clock_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(at(4 + 2 * !freshJournal, 0, 0) -
                                                                         clock_.now()));
    int day = freshJournal ? 4 : 6;
    form_.setText(ctl::kPlanTimes, "09:00 12:30 18:00");
    form_.setText(ctl::kPlanDailyCap, "2");
    addAccount("101", 5);
    stop_ = std::stop_source();
    {
      auto stopper = stopAt(at(day, 12, 0));
      run();
    }
    ASSERT_EQ(callsOf("101").size(), 1u);
    if (freshJournal) journal_ = makeJournal();
    stop_ = std::stop_source();
    run();
    expectAtTimes(callsOf("101"), timesOf("101", day), 2);
    stop_ = std::stop_source();
    run();  // a second run the same day: the cap is reached
    EXPECT_EQ(callsOf("101").size(), 2u);
  }
}

TEST_F(PlannedRunTest, AMissedTimeIsMadeUpUnderAnHourLateAndSkippedAndRecordedOver) {
  form_.setText(ctl::kPlanTimes, "09:00 09:40 11:00");
  addAccount("101", 5);
  clock_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(at(4, 10, 20) - clock_.now()));
  run();
  std::vector<Clock::TimePoint> calls = callsOf("101");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_LT(calls[0], at(4, 10, 22));  // 09:40, 40 minutes late: at once
  EXPECT_GE(calls[1], at(4, 11, 0));
  std::vector<JournalRecord> skipped = recordsOf(AttemptResult::Skipped);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].planned, "09:00");
  EXPECT_EQ(skipped[0].cacheId, "101");
  EXPECT_TRUE(log_.has(run::skippedTimeText("09:00")));
  // A restart does not skip it again.
  journal_ = makeJournal();
  run();
  EXPECT_EQ(recordsOf(AttemptResult::Skipped).size(), 1u);
}

// A time the forbidden hours hold back goes out when they end; one already too late as they began is
// skipped, not made up at their end.
TEST_F(PlannedRunTest, TheForbiddenHoursHoldAPlannedTimeUntilTheyEnd) {
  form_.setText(ctl::kPlanTimes, "09:00 10:30 14:00");
  form_.setChecked(ctl::kForbiddenHoursOn, true);
  form_.setText(ctl::kForbiddenHours, "10点11点");
  addAccount("101", 5);
  clock_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(at(4, 10, 20) - clock_.now()));
  run();
  std::vector<Clock::TimePoint> calls = callsOf("101");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_GE(calls[0], at(4, 12, 0));  // 10:30, held, then made up
  EXPECT_LT(calls[0], at(4, 12, 2));
  EXPECT_GE(calls[1], at(4, 14, 0));
  std::vector<JournalRecord> skipped = recordsOf(AttemptResult::Skipped);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].planned, "09:00");
}

TEST_F(PlannedRunTest, WithLoopingOnTheNextDaysTimesFollow) {
  form_.setText(ctl::kPlanTimes, "09:00 18:00");
  form_.setText(ctl::kPlanOffset, "30");
  form_.setChecked(ctl::kLoop, true);
  addAccount("101", 10);
  auto stopper = stopAt(at(7, 0, 0));
  run();
  std::vector<PlannedTime> planned;
  for (int day : {4, 5, 6})
    for (const PlannedTime& time : timesOf("101", day)) planned.push_back(time);
  expectAtTimes(callsOf("101"), planned, 6);
}

TEST_F(PlannedRunTest, AWeekOfFiftyAccountsWithThreeTimesEach) {
  form_.setText(ctl::kPlanTimes, "09:00 12:30 18:00");
  form_.setText(ctl::kPlanOffset, "15");
  form_.setChecked(ctl::kLoop, true);
  for (int a = 0; a < 50; ++a) addAccount(std::to_string(100 + a), 21);
  auto stopper = stopAt(at(11, 0, 0));
  run();
  EXPECT_EQ(publisher_.calls.size(), 7u * 50 * 3);
  EXPECT_EQ(recordsOf(AttemptResult::Published).size(), 7u * 50 * 3);
  EXPECT_TRUE(recordsOf(AttemptResult::Skipped).empty());
}

// Publishes after a minute with a browser of each turn's own, noting when each account began; safe for
// turns side by side.
class MinutePublisher : public run::Publisher {
 public:
  explicit MinutePublisher(Clock& clock) : clock_(clock) {}
  run::PublishOutcome publish(run::Attempt& attempt, run::RunBoard&) override {
    {
      std::lock_guard lock(mutex_);
      if (attempt.turn.browserId() == 0) {
        int browser = ++browsers_;
        attempt.turn.useBrowser(browser, browser);
      }
      started_.emplace_back(attempt.turn.cacheId(), clock_.now());
    }
    clock_.waitFor(60s, attempt.stop);
    return run::PublishOutcome::success();
  }
  std::vector<std::pair<std::string, Clock::TimePoint>> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  int browsers_ = 0;
  std::vector<std::pair<std::string, Clock::TimePoint>> started_;
};

class ParallelPlannedRunTest : public PlannedRunTest {
 protected:
  ParallelPlannedRunTest() : PlannedRunTest(VirtualClock::Mode::Manual) {}
  void runSideBySide(int parallel) {
    run::RunBoard board(form_, &log_);
    run::UploadScheduler scheduler({board,
                                    clock_,
                                    driver_,
                                    material_,
                                    minutePublisher_,
                                    journal_.get(),
                                    {},
                                    &journal_->repeats(),
                                    nullptr,
                                    {},
                                    &journal_->planDays()},
                                   0, parallel);
    scheduler.run(stop_.get_token());
  }
  MinutePublisher minutePublisher_{clock_};
  vidrella::testing::SettledTime settled_{clock_};
};

// Three accounts whose times collide, two turns at once: the first two go side by side, the third
// after one of them, in list order.
TEST_F(ParallelPlannedRunTest, CollidingTimesGoSideBySideUpToTheParallelTurnsInListOrder) {
  form_.setText(ctl::kPlanTimes, "09:00");
  addAccount("101", 2);
  addAccount("102", 2);
  addAccount("103", 2);
  runSideBySide(2);
  std::vector<std::pair<std::string, Clock::TimePoint>> started = minutePublisher_.started();
  ASSERT_EQ(started.size(), 3u);
  std::map<std::string, Clock::TimePoint> when(started.begin(), started.end());
  EXPECT_GE(when["101"], at(4, 9, 0));
  EXPECT_LT(when["101"], at(4, 9, 1));
  EXPECT_LT(when["102"], at(4, 9, 1));
  EXPECT_GE(when["103"], at(4, 9, 1));
  EXPECT_EQ(started.back().first, "103");
  EXPECT_EQ(recordsOf(AttemptResult::Published).size(), 3u);
}

}  // namespace
}  // namespace vidrella::journal
