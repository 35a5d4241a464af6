// LiveView over a scripted driver: which frame it holds, how a point of the picture maps onto the page,
// and when it relays nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>

#include "browser/live_view.h"
#include "scripted_browser_driver.h"

namespace vidrella::browser {
namespace {

using namespace std::chrono_literals;
using Call = ScriptedBrowserDriver::Call;

ScreencastFrame frame(int width, int height, double viewportWidth, double viewportHeight,
                      double offsetTop = 0, std::string jpeg = "picture") {
  return {std::move(jpeg), width, height, viewportWidth, viewportHeight, offsetTop};
}

class LiveViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.launchBrowser("about:blank", {"profile"}).value());
    page = driver.listPages().front();
  }
  std::vector<Call> inputs() const {
    std::vector<Call> sent;
    for (const auto& call : driver.calls()) {
      if (call.operation == "dispatchPointer" || call.operation == "insertText" ||
          call.operation == "pressKey")
        sent.push_back(call);
    }
    return sent;
  }

  ScriptedBrowserDriver driver;
  int page = 0;
};

TEST_F(LiveViewTest, PointsOfThePictureMapOntoThePageByTheNewestFrame) {
  struct Case {
    const char* what;
    ScreencastFrame frame;
    ViewPointer input;
    std::vector<std::string> sent;  // action, x, y, deltaX, deltaY, kind
  };
  const std::vector<Case> cases = {
      {"half size",
       frame(640, 450, 1280, 900),
       {PointerAction::Press, 100, 50},
       {"press", "200", "100", "0", "0", "mouse"}},
      {"same size",
       frame(1280, 900, 1280, 900),
       {PointerAction::Move, 10.5, 7},
       {"move", "10.5", "7", "0", "0", "mouse"}},
      {"a phone's narrow picture",
       frame(400, 300, 1000, 750),
       {PointerAction::Release, 40, 30, 0, 0, true},
       {"release", "100", "75", "0", "0", "touch"}},
      {"picture below the top",
       frame(640, 450, 1280, 900, 56),
       {PointerAction::Press, 0, 0},
       {"press", "0", "56", "0", "0", "mouse"}},
      {"scroll",
       frame(640, 450, 1280, 900),
       {PointerAction::Wheel, 10, 10, 3, -60},
       {"wheel", "20", "20", "6", "-120", "mouse"}},
  };
  LiveView view(driver, page, {});
  ASSERT_TRUE(view.start().value());
  for (const auto& c : cases) {
    driver.clearCalls();
    ASSERT_TRUE(driver.deliverFrame(page, c.frame));
    ASSERT_TRUE(view.pointer(c.input).value()) << c.what;
    EXPECT_EQ(inputs(), (std::vector<Call>{{"dispatchPointer", page, c.sent}})) << c.what;
  }
}

TEST_F(LiveViewTest, RefusedInputSendsNothing) {
  std::atomic<bool> turnRunning = true;
  LiveView view(driver, page, [&] { return turnRunning.load(); });
  ASSERT_TRUE(view.start().value());
  EXPECT_EQ(driver.callsOf("startScreencast"),
            (std::vector<Call>{{"startScreencast", page, {"1280", "1280", "60"}}}));
  ASSERT_TRUE(driver.deliverFrame(page, frame(640, 450, 1280, 900)));
  for (auto refused : {view.pointer({PointerAction::Press, 1, 1}), view.text("abc"), view.key("Enter")}) {
    EXPECT_FALSE(refused.value());
    EXPECT_EQ(refused.message(), kViewOnlyRefusal);
  }
  EXPECT_TRUE(inputs().empty());

  // Asked at each input: the turn ended, the person may act.
  turnRunning = false;
  EXPECT_TRUE(view.text("abc").value());
  EXPECT_TRUE(view.key("Backspace").value());
  EXPECT_EQ(inputs(), (std::vector<Call>{{"insertText", page, {"abc"}}, {"pressKey", page, {"Backspace"}}}));

  driver.clearCalls();
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(view.pointer({PointerAction::Move, bad, 1}).value());
  view.close();
  EXPECT_FALSE(view.text("abc").value());
  EXPECT_TRUE(inputs().empty());
}

TEST_F(LiveViewTest, NothingIsRelayedBeforeThePageWasSeen) {
  LiveView view(driver, page, {});
  ASSERT_TRUE(view.start().value());
  EXPECT_FALSE(view.pointer({PointerAction::Press, 1, 1}).value());
  EXPECT_FALSE(view.text("abc").value());
  EXPECT_FALSE(view.key("Enter").value());
  EXPECT_TRUE(inputs().empty());
}

TEST_F(LiveViewTest, FramesAreNumberedAndTheNewestIsGiven) {
  LiveView view(driver, page, {});
  ASSERT_TRUE(view.start().value());
  EXPECT_FALSE(view.frameAfter(0, 0ms).has_value());
  ASSERT_TRUE(driver.deliverFrame(page, frame(4, 3, 8, 6, 0, "one")));
  ASSERT_TRUE(driver.deliverFrame(page, frame(4, 3, 8, 6, 0, "two")));
  auto newest = view.frameAfter(0, 0ms);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->number, 2u);
  EXPECT_EQ(newest->jpeg, "two");
  EXPECT_EQ(std::pair(newest->width, newest->height), std::pair(4, 3));
  EXPECT_FALSE(view.frameAfter(2, 0ms).has_value());

  // A wait ends with the next frame.
  auto waiting = std::async(std::launch::async, [&] { return view.frameAfter(2, 3min); });
  ASSERT_TRUE(driver.deliverFrame(page, frame(4, 3, 8, 6, 0, "three")));
  auto third = waiting.get();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->number, 3u);
  EXPECT_EQ(third->jpeg, "three");
}

TEST_F(LiveViewTest, CloseOrThePagesEndStopsTheWaitAndTheScreencast) {
  struct Case {
    const char* what;
    std::function<void(LiveView&)> end;
  };
  const std::vector<Case> cases = {
      {"closed", [](LiveView& view) { view.close(); }},
      {"page gone", [this](LiveView&) { (void)driver.closeBrowser(page); }},
  };
  for (const auto& c : cases) {
    SetUp();  // a page of its own
    driver.clearCalls();
    auto view = std::make_unique<LiveView>(driver, page, std::function<bool()>{});
    ASSERT_TRUE(view->start().value());
    auto begun = std::chrono::steady_clock::now();
    auto waiting = std::async(std::launch::async, [&] { return view->frameAfter(0, 3min); });
    c.end(*view);
    EXPECT_FALSE(waiting.get().has_value()) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2min) << c.what;
    EXPECT_TRUE(view->ended()) << c.what;
    view.reset();
    EXPECT_EQ(driver.callsOf("stopScreencast"), (std::vector<Call>{{"stopScreencast", page, {}}})) << c.what;
    EXPECT_FALSE(driver.deliverFrame(page, frame(4, 3, 8, 6)))
        << c.what;  // no handler of a gone view is left
  }
}

}  // namespace
}  // namespace vidrella::browser
