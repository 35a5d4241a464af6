// Several account turns at once, on worker threads in virtual time: each account gets one turn per
// round, the turns overlap, every text lands in its own account's row, and a stop ends them all.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <set>

#include "eventually.h"
#include "run/run_controller.h"
#include "run_fixture.h"
#include "settled_time.h"

namespace vidrella::run::testing {
namespace {

namespace ctl = controls;
using vidrella::testing::eventually;

// Opens the account's browser as a publication's first step does (the next slot starts once it is up),
// and notes, for every account, its publications, when its first began and its last ended, and how many
// ran at once.
class OverlapPublisher : public Publisher {
 public:
  explicit OverlapPublisher(Clock& clock) : clock_(clock) {}
  // Runs in the middle of publish with no lock held. Nothing guards the function itself, so it is
  // set before the start is pressed.
  std::function<void(Attempt&)> during;
  std::atomic<int> inFlight{0};
  std::atomic<int> mostInFlight{0};
  std::atomic<int> browsersOpened{0};

  PublishOutcome publish(Attempt& attempt, RunBoard&) override {
    // An id of 0 means the turn has no browser yet, so a later publication of the same turn keeps
    // the first one's. Numbers start at 1 and never look like "none".
    if (attempt.turn.browserId() == 0) {
      int browser = ++browsersOpened;
      attempt.turn.useBrowser(browser, browser);
    }
    int now = ++inFlight;
    // Raises the maximum without a lock. A failed exchange reloads seen: with now at 2 and another
    // thread storing 3 meanwhile, the loop sees 3 and leaves it.
    for (int seen = mostInFlight; now > seen && !mostInFlight.compare_exchange_weak(seen, now);) {
    }
    {
      std::lock_guard lock(mutex_);
      calls_[attempt.turn.cacheId()].push_back(attempt.videoPath);
      // Does nothing for a known account, so a second publication keeps the first one's start; the
      // end is overwritten each time.
      spans_.try_emplace(attempt.turn.cacheId(), clock_.now(), clock_.now());
    }
    // Called outside the lock, or a callback that blocks would hold the other turns at the mutex.
    if (during) during(attempt);
    // Gives the span a length: with start and end equal it would count nowhere in mostTurnsAtOnce,
    // not even for itself.
    clock_.waitFor(std::chrono::seconds(3), attempt.stop);
    {
      std::lock_guard lock(mutex_);
      spans_[attempt.turn.cacheId()].second = clock_.now();
    }
    --inFlight;
    return PublishOutcome::success();
  }
  // The most turns whose spans (first publication's start to last one's end) hold one moment.
  int mostTurnsAtOnce() const {
    std::lock_guard lock(mutex_);
    int most = 0;
    // The overlap can only grow where a span begins, so checking the starts is enough. Spans 0 to
    // 10, 3 to 12 and 10 to 15 give 2 at both 3 and 10, as the first no longer counts at 10.
    for (const auto& [id, span] : spans_) {
      int running = 0;
      for (const auto& [other, otherSpan] : spans_)
        running += otherSpan.first <= span.first && span.first < otherSpan.second;
      most = std::max(most, running);
    }
    return most;
  }
  std::map<std::string, std::vector<std::string>> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> calls_;
  std::map<std::string, std::pair<Clock::TimePoint, Clock::TimePoint>> spans_;
};

// The material picker of the fixture, safe to share between turns.
class SharedMaterial : public MaterialSource {
 public:
  explicit SharedMaterial(QueuedMaterial& inner) : inner_(inner) {}
  // Needs no lock: the inner picker only copies its argument here, while its pick may add a folder
  // to the map and its dispose changes lists.
  std::string folderFor(std::string_view folder) override { return inner_.folderFor(folder); }
  std::string pick(std::string_view folder, const PickRequest& request) override {
    std::lock_guard lock(mutex_);
    return inner_.pick(folder, request);
  }
  void prepareCover(std::string_view) override {}
  void dispose(std::string_view path) override {
    std::lock_guard lock(mutex_);
    inner_.dispose(path);
  }

 private:
  QueuedMaterial& inner_;
  std::mutex mutex_;
};

class ParallelTurnsTest : public RunFixture {
 protected:
  ParallelTurnsTest() {
    // Seven accounts for three turns, so ended turns must make room for later accounts; two videos
    // each match the quota below, so a full run empties the folders.
    for (int id = 101; id <= 107; ++id) addAccount(std::to_string(id), 2);
    form_.setText(ctl::kParallelTurns, "3");
    form_.setText(ctl::kVideosPerAccount, "2");
    form_.setText(ctl::kVideoInterval, "5");  // short countdowns: fewer steps of virtual time
    form_.setText(ctl::kAccountInterval, "5");
  }

  VirtualClock time_{localTime(9, 0), VirtualClock::Mode::Manual};
  vidrella::testing::SettledTime settled_{time_};
  OverlapPublisher overlapPublisher_{time_};
  SharedMaterial shared_{material_};
  std::vector<std::string> told_;
  RunController controller_{{form_, time_, driver_, shared_, overlapPublisher_, nullptr, nullptr,
                             [this](std::string_view text) { told_.emplace_back(text); }}};
};

TEST_F(ParallelTurnsTest, EachAccountGetsOneTurnTheTurnsOverlapAndTextsStayInTheirRows) {
  std::atomic<int> foreignTexts{0};
  int observer = form_.subscribe([&](const form::Change& change) {
    if (change.what != form::Change::What::Cell || change.column != columns::kPublishing) return;
    std::string id = form_.cell(change.row, columns::kAccountId);
    std::string path = form_.cell(change.row, columns::kPublishing);
    // A search from position 0 matches only a prefix. The ids all have three digits, so no
    // account's folder name begins another's.
    if (path.rfind(dir_.file("m" + id), 0) != 0) ++foreignTexts;  // the account's own material folder
  });
  std::promise<void> ended;
  controller_.onEndedByItself([&] { ended.set_value(); });
  controller_.toggle();
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::minutes(10)), std::future_status::ready);
  controller_.waitForWorker();
  form_.unsubscribe(observer);

  auto calls = overlapPublisher_.calls();
  ASSERT_EQ(calls.size(), 7u);
  for (const auto& [id, videos] : calls) {
    EXPECT_EQ(videos.size(), 2u) << id;
    EXPECT_EQ(std::set<std::string>(videos.begin(), videos.end()).size(), 2u) << id;
  }
  EXPECT_EQ(overlapPublisher_.mostTurnsAtOnce(), 3);
  // Only an upper limit, since a turn also spends time between its two videos and the publications
  // need not coincide as the turns do.
  EXPECT_LE(overlapPublisher_.mostInFlight.load(), 3);
  EXPECT_EQ(foreignTexts.load(), 0);
  // One past the seventh and last account.
  EXPECT_EQ(form_.text(ctl::kAccountPosition), "8");
  for (int id = 101; id <= 107; ++id)
    EXPECT_EQ(material_.videos[dir_.file("m" + std::to_string(id))].size(), 0u);
}

TEST_F(ParallelTurnsTest, StopDuringThreeRunningTurnsWritesNothingAfterwards) {
  overlapPublisher_.during = [&](Attempt& attempt) {
    time_.whileBlocked([&] {  // publishing until stopped
      std::mutex mutex;
      std::unique_lock lock(mutex);
      // The predicate is never true, so only the stop request ends the wait; the mutex is there
      // because wait needs a lock.
      std::condition_variable_any().wait(lock, attempt.stop, [] { return false; });
    });
  };
  controller_.toggle();
  ASSERT_TRUE(eventually([&] { return overlapPublisher_.inFlight.load() == 3; }));
  controller_.toggle();
  std::atomic<int> changes{0};
  // Subscribed after the stop press, so what the press itself writes is not counted.
  int observer = form_.subscribe([&](const form::Change&) { ++changes; });
  auto joined = std::async(std::launch::async, [&] { controller_.waitForWorker(); });
  EXPECT_EQ(joined.wait_for(std::chrono::minutes(3)), std::future_status::ready);
  form_.unsubscribe(observer);
  EXPECT_EQ(changes.load(), 0);
  // The publisher answers success even when stopped, so this also shows that an answer after the
  // stop disposes of nothing.
  EXPECT_TRUE(material_.disposed.empty());
  EXPECT_EQ(form_.text(ctl::kAccountPosition), "1") << "the first unfinished account begins the next run";
}

TEST_F(ParallelTurnsTest, MoreThanSixteenAtOnceIsRefusedWithAMessage) {
  form_.setText(ctl::kParallelTurns, "17");
  controller_.toggle();
  EXPECT_EQ(form_.text(ctl::kStartButton), "开始");
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], kTooManyParallelTurns);
}

TEST(BrowsersThatFit, MeasuredSizeAgainstFreeMemory) {
  constexpr std::int64_t kMb = 1024 * 1024;
  EXPECT_EQ(browsersThatFit({300 * kMb}, 900 * kMb), 3);              // 1 running + 900 / (300 * 1.5)
  EXPECT_EQ(browsersThatFit({200 * kMb, 400 * kMb}, 1000 * kMb), 4);  // 2 running + 1000 / 450
  // The average of 200 and 400 is 300, times 1.5 is 450; 300 / 450 rounds down to 0, leaving the
  // two already running.
  EXPECT_EQ(browsersThatFit({200 * kMb, 400 * kMb}, 300 * kMb), 2);
  EXPECT_EQ(browsersThatFit({300 * kMb}, 100 * kMb), 1);
  // Without a measured browser there is no size to divide by, so the answer is no value rather
  // than 0.
  EXPECT_EQ(browsersThatFit({}, 900 * kMb), std::nullopt);
}

}  // namespace
}  // namespace vidrella::run::testing
