// The toggle with a real (scaled) clock and a worker thread: captions, the give-up limit copied at
// each press, a run that ends by itself, and a stop that ends everything at once.

#include <atomic>
#include <future>

#include "eventually.h"
#include "run/run_controller.h"
#include "run_fixture.h"

namespace vidrella::run::testing {
namespace {

namespace ctl = controls;
using vidrella::testing::eventually;

class RunControllerTest : public RunFixture {
 protected:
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
  EXPECT_EQ(form_.text(ctl::kStartButton), "停止");
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  controller_.waitForWorker();
  EXPECT_EQ(realPublisher_.calls.size(), 3u);
  EXPECT_EQ(form_.text(ctl::kStartButton), "停止");
  EXPECT_FALSE(controller_.running());
  controller_.toggle();
  EXPECT_EQ(form_.text(ctl::kStartButton), "开始");
}

TEST_F(RunControllerTest, GiveUpLimitIsCopiedAtEachPress) {
  addAccount("101", 1);
  std::atomic<int> limit{-1};
  realPublisher_.behaviour = [&](Attempt& attempt) {
    limit = attempt.turn.giveUpSeconds();
    return PublishOutcome::failure(FailureReason::NotReady, "startUpload");  // the video stays for the next run
  };
  form_.setText(ctl::kGiveUpSeconds, "120");
  controller_.toggle();
  ASSERT_TRUE(eventually([&] { return limit == 120; }));
  controller_.toggle();
  controller_.waitForWorker();
  form_.setChecked(ctl::kGiveUpOn, false);
  limit = -1;
  form_.setText(ctl::kAccountPosition, "1");
  controller_.toggle();
  ASSERT_TRUE(eventually([&] { return limit == 0; }));
}

TEST_F(RunControllerTest, StopDuringAPublicationEndsTheRunAtOnceAndWritesNothingMore) {
  addAccount("101", 2);
  std::atomic<bool> publishing{false};
  realPublisher_.behaviour = [&](Attempt& attempt) {
    publishing = true;
    fastClock_.waitFor(std::chrono::hours(1000), attempt.stop);  // a browser call that never answers
    return PublishOutcome::success();
  };
  controller_.toggle();
  ASSERT_TRUE(eventually([&] { return publishing.load(); }));
  std::atomic<int> changes{0};
  controller_.toggle();
  EXPECT_EQ(form_.text(ctl::kStartButton), "开始");
  int observer = form_.subscribe([&](const form::Change&) { ++changes; });
  auto joined = std::async(std::launch::async, [&] { controller_.waitForWorker(); });
  EXPECT_EQ(joined.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  form_.unsubscribe(observer);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(material_.disposed.empty());
  EXPECT_EQ(form_.text(ctl::kAccountPosition), "1") << "the next start begins with the same account";
}

}  // namespace
}  // namespace vidrella::run::testing
