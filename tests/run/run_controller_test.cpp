// The toggle with a real (scaled) clock and a worker thread: captions, the give-up limit copied at
// each press, a run that ends by itself, and a stop that ends everything at once.

#include <atomic>
#include <future>
#include <memory>

#include "eventually.h"
#include "run/run_controller.h"
#include "run_fixture.h"

namespace vidrella::run::testing {
namespace {

namespace ctl = controls;
using vidrella::testing::eventually;

class RunControllerTest : public RunFixture {
 protected:
  // Replaces the fixture's virtual clock in these tests. It stands before the publisher and the
  // controller because the publisher keeps a reference to it.
  RealClock fastClock_{0.001};
  ScriptedPublisher realPublisher_{fastClock_};
  RunController controller_{{form_, fastClock_, driver_, material_, realPublisher_, &log_, nullptr}};
};

TEST_F(RunControllerTest, RunThatEndsByItselfKeepsTheStopCaptionUntilTheNextPress) {
  addAccount("101", 2);
  addAccount("102", 1);
  std::promise<void> ended;
  controller_.onEndedByItself([&] { ended.set_value(); });
  controller_.toggle();
  // Read straight after the press: the caption changes within toggle, not later on the worker.
  EXPECT_EQ(form_.text(ctl::kStartButton), "停止");
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::minutes(3)), std::future_status::ready);
  // The publisher's list of calls has no lock, so the worker must be finished before the test
  // reads it.
  controller_.waitForWorker();
  EXPECT_EQ(realPublisher_.calls.size(), 3u);
  EXPECT_EQ(form_.text(ctl::kStartButton), "停止");
  EXPECT_FALSE(controller_.running());
  // The run is over but the caption still says stop, so this press only puts the caption back and
  // starts nothing.
  controller_.toggle();
  EXPECT_EQ(form_.text(ctl::kStartButton), "开始");
}

// The beginning and the end of each run are told, with whether the run ended by itself or was stopped.
TEST_F(RunControllerTest, EachRunsBeginningAndEndAreTold) {
  // Guards told, which the callbacks may fill from another thread than the test's.
  std::mutex mutex;
  std::vector<std::string> told;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    told.push_back(std::move(what));
  };
  RunParts parts{form_, fastClock_, driver_, material_, realPublisher_, &log_, nullptr};
  parts.runStarting = [&] { note("started"); };
  parts.runEnded = [&](bool byItself) { note(byItself ? "ended" : "stopped"); };
  RunController controller(parts);
  addAccount("101", 1);
  controller.toggle();
  // Until the run has ended by itself, the next press would stop it and the list would hold
  // "stopped" in place of "ended".
  ASSERT_TRUE(eventually([&] { return !controller.running(); }));
  controller.waitForWorker();
  controller.toggle();  // back to 开始
  std::atomic<bool> publishing = false;
  realPublisher_.behaviour = [&](Attempt& attempt) {
    publishing = true;
    fastClock_.wait(10000, TimeUnit::Hours, attempt.stop);  // held until the stop
    return PublishOutcome::failure(FailureReason::Stopped, "wait");
  };
  // Account 101 had a single video and the first run published it, so the second run needs a new
  // one to be held in.
  addAccount("102", 1);
  controller.toggle();
  ASSERT_TRUE(eventually([&] { return publishing.load(); }));
  controller.toggle();
  controller.waitForWorker();
  std::lock_guard lock(mutex);
  EXPECT_EQ(told, (std::vector<std::string>{"started", "ended", "started", "stopped"}));
}

TEST_F(RunControllerTest, GiveUpLimitIsCopiedAtEachPress) {
  addAccount("101", 1);
  // Shared with the worker, which may still be writing it after the test's last look.
  auto limit = std::make_shared<std::atomic<int>>(-1);
  realPublisher_.behaviour = [limit](Attempt& attempt) {
    *limit = attempt.turn.giveUpSeconds();
    return PublishOutcome::failure(FailureReason::NotReady,
                                   "startUpload");  // the video stays for the next run
  };
  form_.setText(ctl::kGiveUpSeconds, "120");
  controller_.toggle();
  ASSERT_TRUE(eventually([&] { return *limit == 120; }));
  controller_.toggle();
  controller_.waitForWorker();
  form_.setChecked(ctl::kGiveUpOn, false);
  *limit = -1;
  form_.setText(ctl::kAccountPosition, "1");
  controller_.toggle();
  ASSERT_TRUE(eventually([&] { return *limit == 0; }));
  controller_.toggle();
  controller_.waitForWorker();
}

TEST_F(RunControllerTest, StopDuringAPublicationEndsTheRunAtOnceAndWritesNothingMore) {
  addAccount("101", 2);
  std::atomic<bool> publishing{false};
  realPublisher_.behaviour = [&](Attempt& attempt) {
    publishing = true;
    fastClock_.waitFor(std::chrono::hours(1000), attempt.stop);  // a browser call that never answers
    // Success even after a stop: the empty disposal list below shows that the run ignores an
    // answer that comes too late.
    return PublishOutcome::success();
  };
  controller_.toggle();
  ASSERT_TRUE(eventually([&] { return publishing.load(); }));
  std::atomic<int> changes{0};
  controller_.toggle();
  EXPECT_EQ(form_.text(ctl::kStartButton), "开始");
  int observer = form_.subscribe([&](const form::Change&) { ++changes; });
  // Waiting on a second thread lets the test put a time limit on the worker's end, which
  // waitForWorker does not take.
  auto joined = std::async(std::launch::async, [&] { controller_.waitForWorker(); });
  EXPECT_EQ(joined.wait_for(std::chrono::minutes(3)), std::future_status::ready);
  form_.unsubscribe(observer);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(material_.disposed.empty());
  EXPECT_EQ(form_.text(ctl::kAccountPosition), "1") << "the next start begins with the same account";
}

// The first disposal holds the worker until the test lets it go, as a move of a large video to another
// drive does.
class HeldDisposal : public QueuedMaterial {
 public:
  // Not a std::latch: MinGW's latch can miss its wake-up under Wine.
  std::promise<void> release;
  std::atomic<bool> inside{false};

  void dispose(std::string_view path) override {
    // exchange gives back the old value, so exactly one call finds false and waits; later
    // disposals go straight through.
    if (!held_.exchange(true)) {
      inside = true;
      released_.wait();
      inside = false;
    }
    // Reached by the first call only after the release, so until then its file exists and its path
    // still heads the queue.
    QueuedMaterial::dispose(path);
  }

 private:
  std::atomic<bool> held_{false};
  // Initialised from release, which therefore has to be declared above it; a promise hands out its
  // future only once.
  std::shared_future<void> released_ = release.get_future().share();
};

TEST_F(RunControllerTest, PressesWhileTheWorkerIsHeldInADisposalReturnAtOnce) {
  addAccount("101", 3);
  HeldDisposal held;
  // addAccount filled the fixture's material, not this one; without the copy the run would find no
  // videos.
  held.videos = material_.videos;
  // A count of its own, because the publisher's list cannot be read while the worker may be adding
  // to it.
  std::atomic<int> published{0};
  realPublisher_.behaviour = [&](Attempt&) {
    ++published;
    return PublishOutcome::success();
  };
  RunController controller{{form_, fastClock_, driver_, held, realPublisher_, &log_, nullptr}};
  controller.toggle();
  ASSERT_TRUE(eventually([&] { return held.inside.load(); }, std::chrono::minutes(2)));

  std::vector<std::string> captions;
  // The presses run on their own thread so that one that blocks shows up as a timeout. The
  // captions are read only once that thread is done.
  auto presses = std::async(std::launch::async, [&] {
    controller.toggle();  // stop
    captions.push_back(form_.text(ctl::kStartButton));
    controller.toggle();  // start while the last run is still ending
    captions.push_back(form_.text(ctl::kStartButton));
    controller.toggle();  // changed my mind
    captions.push_back(form_.text(ctl::kStartButton));
    controller.toggle();  // start again
    captions.push_back(form_.text(ctl::kStartButton));
  });
  ASSERT_EQ(presses.wait_for(std::chrono::minutes(2)), std::future_status::ready)
      << "a press waited for the worker";
  EXPECT_TRUE(held.inside) << "the presses returned while the worker was still held";
  EXPECT_EQ(captions, (std::vector<std::string>{"开始", std::string(kWaitingCaption), "开始",
                                                std::string(kWaitingCaption)}));
  EXPECT_EQ(published, 1) << "no run began while the last one was ending";

  held.release.set_value();
  // No press comes between the release and this wait: the start left pending by the fourth press
  // begins by itself when the old run has ended.
  ASSERT_TRUE(eventually([&] { return published >= 2; }, std::chrono::minutes(2)));
  EXPECT_EQ(form_.text(ctl::kStartButton), "停止");
  controller.toggle();
  controller.waitForWorker();
  EXPECT_EQ(form_.text(ctl::kStartButton), "开始");
  EXPECT_EQ(held.disposed.front(), realPublisher_.calls[0].videoPath) << "the held disposal finished";
  // Disposal takes the first video off the queue. Had the new run begun before that, pick would
  // have handed out the same video again.
  EXPECT_NE(realPublisher_.calls[1].videoPath, realPublisher_.calls[0].videoPath);
}

TEST_F(RunControllerTest, CancelledStartNeverBegins) {
  addAccount("101", 2);
  HeldDisposal held;
  held.videos = material_.videos;
  RunController controller{{form_, fastClock_, driver_, held, realPublisher_, &log_, nullptr}};
  controller.toggle();
  ASSERT_TRUE(eventually([&] { return held.inside.load(); }, std::chrono::minutes(2)));
  controller.toggle();
  // Asks for a new start while the old run is still held, so the start can only wait.
  controller.toggle();
  EXPECT_EQ(form_.text(ctl::kStartButton), kWaitingCaption);
  // Withdraws the waiting start before the release; afterwards the new run could already have
  // begun.
  controller.stop();
  EXPECT_EQ(form_.text(ctl::kStartButton), "开始");
  held.release.set_value();
  controller.waitForWorker();
  // Two of the three kinds of evidence would differ had the start survived: a second video was
  // queued, so there would be a second call.
  EXPECT_EQ(realPublisher_.calls.size(), 1u);
  EXPECT_EQ(form_.text(ctl::kStartButton), "开始");
}

// The toggle's answer of which accounts a turn works for: a stop gives them back at once, while the
// turn is still winding down.
TEST_F(RunControllerTest, TheAccountIsInATurnUntilTheStopEvenBeforeTheTurnHasEnded) {
  addAccount("101", 1);
  addAccount("102", 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> inside{false};
  realPublisher_.behaviour = [&](Attempt&) {
    inside = true;
    released.wait();  // a step that does not end on the stop
    return PublishOutcome::failure(FailureReason::Stopped, "wait");
  };
  EXPECT_FALSE(controller_.inTurn("101"));
  controller_.toggle();
  ASSERT_TRUE(eventually([&] { return inside.load(); }));
  EXPECT_TRUE(controller_.inTurn("101"));
  EXPECT_FALSE(controller_.inTurn("102"));
  controller_.toggle();
  EXPECT_FALSE(controller_.inTurn("101"));
  release.set_value();
  controller_.waitForWorker();
  EXPECT_FALSE(controller_.inTurn("101"));
}

}  // namespace
}  // namespace vidrella::run::testing
