// The scheduler in virtual time: the walk over accounts and attempts, the intervals, the cells it
// writes, forbidden hours, give-up, and that a stop at any step ends the run without a later write.

#include <chrono>

#include "common/text.h"
#include "run/turn_timing.h"
#include "run_fixture.h"

namespace vidrella::run::testing {
namespace {

using namespace std::chrono_literals;
namespace ctl = controls;

double secondsBetween(Clock::TimePoint a, Clock::TimePoint b) {
  return std::chrono::duration<double>(b - a).count();
}

class UploadSchedulerTest : public RunFixture {};

TEST_F(UploadSchedulerTest, EmptyListCountsZeroAndEndsAtOnceWithoutLooping) {
  runScheduler();
  EXPECT_EQ(form_.text(ctl::kListGroup), "账号列表（右键点击操作）当前有账号：0个");
  EXPECT_EQ(clock_.waited(), 0ms);
}

// Rounds over an empty list follow one another at least a second apart, whatever the round interval;
// the operator is told once that there is nothing to do, and the caption is printed once.
TEST_F(UploadSchedulerTest, EmptyListWithLoopingCountsDownRoundAfterRoundAndSaysSoOnce) {
  form_.setChecked(ctl::kLoop, true);
  for (auto [interval, secondsApart] : {std::pair{"3", 3}, std::pair{"0", 1}}) {
    SCOPED_TRACE(interval);
    RunBoard board(form_, &log_);
    std::stop_source stop;
    log_.lines.clear();
    told_.clear();
    form_.setText(ctl::kLoopInterval, interval);
    std::vector<Clock::TimePoint> rounds;
    int observer = form_.subscribe([&](const form::Change& change) {
      if (change.control != ctl::kListGroup ||
          form_.text(ctl::kListGroup).find("当前有账号：0个") == std::string::npos)
        return;
      rounds.push_back(clock_.now());
      if (rounds.size() == 4) {
        stop.request_stop();
        board.close();
      }
      form_.setText(ctl::kListGroup, "");  // so that the next round's caption shows as a change
    });
    auto tell = [this](std::string_view text) { told_.emplace_back(text); };
    UploadScheduler({board, clock_, driver_, material_, publisher_, nullptr, tell}, 0).run(stop.get_token());
    form_.unsubscribe(observer);
    ASSERT_EQ(rounds.size(), 4u);
    for (std::size_t i = 1; i < rounds.size(); ++i)
      EXPECT_DOUBLE_EQ(secondsBetween(rounds[i - 1], rounds[i]), secondsApart);
    EXPECT_EQ(told_, std::vector<std::string>{std::string(kNothingToDo)});
    int captionLines = 0;
    for (const auto& [id, text] : log_.lines)
      captionLines += text == "账号列表（右键点击操作）当前有账号：0个";
    EXPECT_EQ(captionLines, 1);
    EXPECT_TRUE(publisher_.calls.empty());
  }
}

TEST_F(UploadSchedulerTest, StartPositionAndItsAdvance) {
  struct Case {
    std::string position;
    std::string firstAccount;
  };
  for (const Case& c : {Case{"3", "103"}, Case{"9", "101"}, Case{"0", "101"}, Case{"abc", "101"}}) {
    SCOPED_TRACE(c.position);
    form_.clearRows();
    publisher_.calls.clear();
    for (int id = 101; id <= 105; ++id) addAccount(std::to_string(id), 1);
    form_.setText(ctl::kAccountPosition, c.position);
    form_.setChecked(ctl::kSwitchAccounts, false);
    runScheduler();
    ASSERT_FALSE(publisher_.calls.empty());
    EXPECT_EQ(publisher_.calls.front().cacheId, c.firstAccount);
    EXPECT_EQ(form_.text(ctl::kAccountPosition), "6");
  }
}

TEST_F(UploadSchedulerTest, ThreePublicationsWaitTheVideoIntervalAndCountPublishedToday) {
  addAccount("101", 3);
  addAccount("102", 1);
  runScheduler();
  ASSERT_EQ(publisher_.calls.size(), 4u);
  std::vector<std::string> countsSeen;
  for (int i = 0; i < 3; ++i)
    countsSeen.push_back(publisher_.calls[static_cast<std::size_t>(i)].publishedTodayCell);
  EXPECT_EQ(countsSeen, (std::vector<std::string>{"", "1", "2"}));
  for (int i = 1; i < 3; ++i) {
    double gap = secondsBetween(publisher_.calls[static_cast<std::size_t>(i) - 1].at,
                                publisher_.calls[static_cast<std::size_t>(i)].at);
    EXPECT_GE(gap, 81 + 0.9);  // 80 s + 1 to 5 random seconds, then the attempt's 900 ms pause
    EXPECT_LE(gap, 85 + 0.9);
  }
  EXPECT_EQ(cell("101", columns::kPublishedToday), "");  // emptied when the next turn began
  EXPECT_EQ(cell("102", columns::kPublishedToday), "1");
  EXPECT_EQ(material_.disposed.size(), 4u);
  EXPECT_TRUE(log_.has("延时80秒后继续"));
  EXPECT_FALSE(log_.has("延时79秒后继续")) << "a countdown is printed once, when it starts";
}

TEST_F(UploadSchedulerTest, NextRoundEmptiesTheLastTurnsPublishedToday) {
  addAccount("101", 2);
  addAccount("102", 2);
  form_.setChecked(ctl::kSwitchAccounts, false);
  form_.setChecked(ctl::kLoop, true);
  form_.setText(ctl::kLoopInterval, "1");
  publisher_.behaviour = [&](Attempt& attempt) {
    if (publisher_.calls.size() == 3) stopRun();  // the first turn of the second round
    return attempt.turn.cacheId().empty() ? PublishOutcome::failure(FailureReason::NotReady, "")
                                          : PublishOutcome::success();
  };
  runScheduler();
  ASSERT_EQ(publisher_.calls.size(), 3u);
  EXPECT_EQ(publisher_.calls[2].cacheId, "101");
  EXPECT_EQ(cell("102", columns::kPublishedToday), "") << "emptied when the next round's first turn began";
}

TEST_F(UploadSchedulerTest, PublishedTodayAlreadyTwoGetsOneMore) {
  addAccount("101", 3);
  form_.setCell(0, columns::kPublishedToday, "2");
  runScheduler();
  EXPECT_EQ(publisher_.calls.size(), 1u);
  EXPECT_EQ(cell("101", columns::kPublishedToday), "3");
}

TEST_F(UploadSchedulerTest, FailedVideoIsKeptMarkedAndTheNextAttemptFollowsAfter900ms) {
  addAccount("101", 1);
  publisher_.results = {false, true};
  runScheduler();
  ASSERT_GE(publisher_.calls.size(), 2u);
  EXPECT_EQ(publisher_.calls[0].videoPath, publisher_.calls[1].videoPath) << "the failed file stays";
  EXPECT_DOUBLE_EQ(secondsBetween(publisher_.calls[0].at, publisher_.calls[1].at), 0.9);
  EXPECT_TRUE(log_.has(std::string(kFailedStatus) + "（not logged in or quota 0 @ startUpload）"));
}

TEST_F(UploadSchedulerTest, AttemptWithoutVideoIsUsedUpAfter1800ms) {
  addAccount("101", 0);
  std::vector<Clock::TimePoint> picks;
  material_.onPick = [&] { picks.push_back(clock_.now()); };
  runScheduler();
  ASSERT_EQ(picks.size(), 3u);  // all three attempts of the turn are used
  EXPECT_DOUBLE_EQ(secondsBetween(picks[0], picks[1]), 1.8);
  EXPECT_EQ(status("101"), "没有视频");
}

TEST_F(UploadSchedulerTest, ZeroAttemptsPerTurnSkipsEveryAccountButStillAdvances) {
  addAccount("101", 1);
  addAccount("102", 1);
  form_.setText(ctl::kVideosPerAccount, "x");
  runScheduler();
  EXPECT_TRUE(publisher_.calls.empty());
  EXPECT_EQ(form_.text(ctl::kControlGroup), "当前设置，每个账号发布0个视频后切换");
  EXPECT_EQ(form_.text(ctl::kAccountPosition), "3");
}

TEST_F(UploadSchedulerTest, ForbiddenHoursTable) {
  struct Case {
    std::string hours;
    int hour;
    bool forbidden;
  };
  for (const Case& c :
       {Case{"1点2点13点14点", 13, true}, Case{"1点2点13点14点", 3, false}, Case{"1点2点13点14点", 1, true},
        Case{"01点", 1, false}, Case{"1点,2点,", 2, false}, Case{"1点,2点,", 1, true}, Case{"", 0, false}}) {
    SCOPED_TRACE(c.hours + " at " + std::to_string(c.hour));
    EXPECT_EQ(isForbiddenHour(c.hours, localTime(c.hour, 5)), c.forbidden);
  }
}

TEST_F(UploadSchedulerTest, ForbiddenHoursHoldTheVideoUntilTheyEnd) {
  clock_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(localTime(13, 5) - clock_.now()));
  form_.setChecked(ctl::kForbiddenHoursOn, true);
  form_.setChecked(ctl::kSwitchAccounts, false);
  addAccount("101", 1);
  runScheduler();
  ASSERT_EQ(publisher_.calls.size(), 1u);
  EXPECT_GE(publisher_.calls[0].at, localTime(15, 0));
  EXPECT_LT(publisher_.calls[0].at, localTime(15, 1));
}

TEST_F(UploadSchedulerTest, VideoHeldPastTheLimitIsGivenUpAtTheFirstCheck) {
  clock_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(localTime(13, 5) - clock_.now()));
  form_.setChecked(ctl::kForbiddenHoursOn, true);
  form_.setChecked(ctl::kSwitchAccounts, false);
  addAccount("101", 1);
  bool wentOn = true;
  publisher_.behaviour = [&](Attempt& attempt) {
    wentOn = attempt.goOn();
    return wentOn ? PublishOutcome::success() : PublishOutcome::failure(FailureReason::GivenUp, "openEditor");
  };
  runScheduler(300);
  EXPECT_FALSE(wentOn);
  EXPECT_EQ(status("101"), kFailedStatus);
  EXPECT_TRUE(material_.disposed.empty());
}

TEST_F(UploadSchedulerTest, ElapsedCounterShowsTheLimitOrZero) {
  addAccount("101", 1);
  form_.setChecked(ctl::kSwitchAccounts, false);
  std::vector<std::string> seen;
  publisher_.behaviour = [&](Attempt& attempt) {
    seen.push_back(status(attempt.turn.cacheId()));
    clock_.waitFor(3s, {});
    seen.push_back(status(attempt.turn.cacheId()));
    return PublishOutcome::failure(FailureReason::NotReady, "startUpload");
  };
  runScheduler(0);
  EXPECT_EQ(seen, (std::vector<std::string>{"耗时：1/0", "耗时：4/0"}));
}

// Each step of an attempt in turn is where the operator stops; afterwards the window does not change.
TEST_F(UploadSchedulerTest, StopAtAnyStepWritesNothingAfterwards) {
  enum class Step { Pick, Publish, Countdown, BetweenTurns };
  for (Step step : {Step::Pick, Step::Publish, Step::Countdown, Step::BetweenTurns}) {
    SCOPED_TRACE(static_cast<int>(step));
    RunBoard board(form_, &log_);
    std::stop_source stop;
    form_.clearRows();
    material_ = {};
    addAccount("101", 2);
    addAccount("102", 2);
    form_.setText(ctl::kAccountPosition, "1");
    bool stopped = false;
    auto stopHere = [&] {
      stop.request_stop();
      board.close();
      stopped = true;
    };
    int changesAfterStop = 0;
    int observer = form_.subscribe([&](const form::Change& change) {
      changesAfterStop += stopped ? 1 : 0;
      if (step == Step::BetweenTurns && change.control == ctl::kAccountPosition && !stopped) stopHere();
    });
    if (step == Step::Pick) material_.onPick = stopHere;
    publisher_.behaviour = [&](Attempt&) {
      if (step == Step::Publish) stopHere();
      return PublishOutcome::success();
    };
    log_.onLine = [&](std::string_view, std::string_view text) {
      if (step == Step::Countdown && text == "延时80秒后继续") stopHere();
    };
    addAccount("103", 0);
    UploadScheduler({board, clock_, driver_, material_, publisher_, nullptr}, 0).run(stop.get_token());
    form_.unsubscribe(observer);
    log_.onLine = {};
    EXPECT_TRUE(stopped);
    EXPECT_EQ(changesAfterStop, 0);
    if (step == Step::Publish) {
      EXPECT_TRUE(material_.disposed.empty());
    }
  }
}

// An interval beyond what a wait can hold is the longest interval (30 days), shown as that number.
TEST_F(UploadSchedulerTest, HugeIntervalsAreTheLongestIntervalAndNeverAShortOne) {
  const std::string huge = "99999999999999999999";
  const long long longest = kLongestIntervalSeconds;
  ASSERT_EQ(longest, 30LL * 24 * 3600);
  addAccount("101", 2);
  addAccount("102", 1);
  form_.setText(ctl::kVideosPerAccount, "1");

  // The video interval: its countdown starts at 30 days and the random seconds (stopped there).
  form_.setText(ctl::kVideoInterval, huge);
  std::vector<std::string> countdown;
  int observer = form_.subscribe([&](const form::Change& change) {
    if (change.what != form::Change::What::Cell || change.column != columns::kStatus) return;
    std::string text = form_.cell(change.row, columns::kStatus);
    if (text.rfind("延时", 0) == 0) countdown.push_back(text);
    if (countdown.size() == 2) stopRun();
  });
  runScheduler();
  form_.unsubscribe(observer);
  ASSERT_EQ(countdown.size(), 2u);
  EXPECT_EQ(countdown[0], "延时" + std::to_string(longest) + "秒后继续");
  long long remaining = text::leadingNumber(countdown[1].substr(std::string("延时").size()));
  // 30 days and 1 to 5 random seconds, less the first second; on a busy machine the observer may read
  // the cell only after the next second's text (the status cell is shared with the elapsed counter).
  EXPECT_GE(remaining, longest - 1);
  EXPECT_LE(remaining, longest + 4);

  // The account interval: the next account's video follows 30 days later.
  RunBoard board(form_, &log_);
  std::stop_source stop;
  publisher_.calls.clear();
  form_.setText(ctl::kVideoInterval, "0");
  form_.setChecked(ctl::kAccountIntervalOn, true);
  form_.setText(ctl::kAccountInterval, huge);
  form_.setText(ctl::kAccountPosition, "1");
  UploadScheduler({board, clock_, driver_, material_, publisher_, nullptr}, 0).run(stop.get_token());
  ASSERT_EQ(publisher_.calls.size(), 2u);
  double gap = secondsBetween(publisher_.calls[0].at, publisher_.calls[1].at);
  EXPECT_GE(gap, static_cast<double>(longest));
  EXPECT_LE(gap, static_cast<double>(longest) + 10);
}

// A stop leaves the account's browser as it is (the operator may look at the page where the run
// stopped); a turn that ends by itself closes it.
TEST_F(UploadSchedulerTest, StoppedTurnLeavesTheBrowserOpenAndAFinishedOneClosesIt) {
  for (bool stopDuringPublication : {true, false}) {
    SCOPED_TRACE(stopDuringPublication);
    RunBoard board(form_, &log_);
    std::stop_source stop;
    form_.clearRows();
    material_ = {};
    driver_.clearCalls();
    addAccount("101", 1);
    form_.setText(ctl::kAccountPosition, "1");
    publisher_.behaviour = [&](Attempt& attempt) {
      attempt.turn.useBrowser(7, 70);
      if (stopDuringPublication) {
        stop.request_stop();
        board.close();
      }
      return PublishOutcome::success();
    };
    UploadScheduler({board, clock_, driver_, material_, publisher_, nullptr}, 0).run(stop.get_token());
    auto closed = driver_.callsOf("closeBrowser");
    if (stopDuringPublication) {
      EXPECT_TRUE(driver_.calls().empty()) << "no browser call after a stop";
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].page, 70);
    }
  }
}

// 停止 in the middle of an account's turn and 开始 again: the resumed turn begins with an empty 今天已发,
// also when the operator selected another row meanwhile, and gets its full number of videos.
TEST_F(UploadSchedulerTest, ResumedTurnAfterAStopStartsWithAnEmptyPublishedToday) {
  addAccount("101", 1);
  addAccount("102", 5);
  auto runOnce = [&](const std::function<void(RunBoard&, std::stop_source&)>& duringSecondCallOf102) {
    RunBoard board(form_, &log_);
    std::stop_source stop;
    int callsOf102 = 0;
    publisher_.behaviour = [&](Attempt& attempt) {
      if (attempt.turn.cacheId() == "102" && ++callsOf102 == 2) duringSecondCallOf102(board, stop);
      return PublishOutcome::success();
    };
    UploadScheduler({board, clock_, driver_, material_, publisher_, nullptr, {}, nullptr, &memory_}, 0)
        .run(stop.get_token());
    return callsOf102;
  };
  runOnce([](RunBoard& board, std::stop_source& stop) {
    stop.request_stop();
    board.close();
  });
  ASSERT_EQ(cell("102", columns::kPublishedToday), "1");
  ASSERT_EQ(form_.text(ctl::kAccountPosition), "2");
  form_.setSelectedRow(0);

  int published = runOnce([](RunBoard&, std::stop_source&) {});
  EXPECT_EQ(published, 3);
  EXPECT_EQ(cell("102", columns::kPublishedToday), "3");
}

}  // namespace
}  // namespace vidrella::run::testing
