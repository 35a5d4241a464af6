// The live picture of a page and a person's input relayed onto it, against one headless Chromium shared
// by the tests of this file; the page records the events it receives.
#include <gtest/gtest.h>

#include <future>

#include "browser/cdp_browser_driver.h"
#include "browser/live_view.h"
#include "browser/screencast.h"
#include "headless_browser.h"
#include "local_http_server.h"
#include "temp_dir.h"

namespace vidrella::browser {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInputPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><style>
  html, body { margin: 0; }
  #pad { position: absolute; left: 0; top: 0; width: 100%; height: 400px; touch-action: none; }
  form { position: absolute; left: 10px; top: 450px; }
</style></head><body>
<div id="pad"></div>
<form onsubmit="event.preventDefault(); submitted.push(field.value)">
  <input id="field" autocomplete="off"><input id="other"><button>send</button>
</form>
<script>
  window.events = [];
  window.submitted = [];
  const field = document.getElementById('field');
  const pad = document.getElementById('pad');
  for (const type of ['mousedown', 'mousemove', 'mouseup'])
    pad.addEventListener(type, e => events.push([type, e.clientX, e.clientY, e.buttons, e.isTrusted]));
  for (const type of ['touchstart', 'touchmove', 'touchend'])
    pad.addEventListener(type, e => {
      const t = e.changedTouches[0];
      events.push([type, t.clientX, t.clientY, 0, e.isTrusted]);
    });
</script>
</body></html>)html";

class LiveViewBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new testing::LocalHttpServer();
    site_->server().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kInputPage, "text/html; charset=utf-8");
    });
    ASSERT_NE(site_->start(), 0);
    profile_ = new testing::TempDir();
    driver_ = new CdpBrowserDriver(testing::headlessConfig());
    ASSERT_TRUE(driver_->initBrowser(testing::kChromium, [](int page, int) { lastPage_ = page; }).value());
    ASSERT_NE(driver_->launchBrowser(site_->url(), {profile_->path(), "800,600", ""}).value(), 0);
    page_ = lastPage_;
  }

  static void TearDownTestSuite() {
    delete driver_;
    delete profile_;
    delete site_;
  }

  void SetUp() override {
    ASSERT_TRUE(driver_->navigate(page_, site_->url()).value());
    ASSERT_TRUE(driver_->waitPageLoaded(page_).value());
  }

  // A view whose picture is smaller than the page's viewport, with its first frame come.
  static std::unique_ptr<LiveView> startedView(int page, std::function<bool()> viewOnly = {}) {
    auto view =
        std::make_unique<LiveView>(*driver_, page, std::move(viewOnly), ScreencastOptions{400, 400, 60});
    EXPECT_TRUE(view->start().value());
    EXPECT_TRUE(view->frameAfter(0, 2min).has_value());
    return view;
  }

  // The page's viewport in CSS pixels.
  static std::pair<double, double> viewport() {
    auto size = nlohmann::json::parse(eval("JSON.stringify([innerWidth, innerHeight])"));
    return {size[0].get<double>(), size[1].get<double>()};
  }

  static std::string eval(const std::string& expression) {
    CdpResult r = driver_->evaluate(page_, expression);
    EXPECT_TRUE(r.ok()) << expression << ": " << r.message();
    return r.value().is_string() ? r.value().get<std::string>() : r.value().dump();
  }

  static inline testing::LocalHttpServer* site_ = nullptr;
  static inline testing::TempDir* profile_ = nullptr;
  static inline CdpBrowserDriver* driver_ = nullptr;
  static inline std::atomic<int> lastPage_{0};
  static inline int page_ = 0;
};

TEST_F(LiveViewBrowserTest, FramesAreJpegPicturesOfTheViewportScaledToFit) {
  std::mutex mutex;
  std::vector<ScreencastFrame> frames;
  ASSERT_TRUE(driver_
                  ->startScreencast(page_, {400, 400, 60},
                                    [&](const ScreencastFrame& frame) {
                                      std::lock_guard lock(mutex);
                                      frames.push_back(frame);
                                    })
                  .value());
  // Each change of the page makes a frame.
  for (int i = 0; i < 1000; ++i) {
    (void)driver_->evaluate(page_,
                            "document.body.style.background = '#" + std::to_string(100 + i % 800) + "'");
    std::lock_guard lock(mutex);
    if (frames.size() >= 3) break;
  }
  EXPECT_TRUE(driver_->stopScreencast(page_).value());
  const auto [width, height] = viewport();
  std::lock_guard lock(mutex);
  ASSERT_GE(frames.size(), 3u);
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(frame.jpeg.substr(frame.jpeg.size() - 2), "\xFF\xD9");
    EXPECT_EQ(std::pair(frame.viewportWidth, frame.viewportHeight), std::pair(width, height));
    // The viewport is wider than high: the width fills the bound, the height keeps the proportion.
    EXPECT_EQ(frame.width, 400);
    EXPECT_NEAR(frame.height, 400 * height / width, 1);
  }
}

TEST_F(LiveViewBrowserTest, DragLandsAtTheMappedPointsOfThePage) {
  struct Case {
    bool touch;
    std::vector<std::string> types;
    std::vector<int> buttons;
  };
  const std::vector<Case> cases = {
      {false, {"mousedown", "mousemove", "mousemove", "mouseup"}, {1, 1, 1, 0}},
      {true, {"touchstart", "touchmove", "touchmove", "touchend"}, {0, 0, 0, 0}},
  };
  const std::vector<std::pair<PointerAction, std::pair<double, double>>> drag = {
      {PointerAction::Press, {50, 40}},
      {PointerAction::Move, {75, 50}},
      {PointerAction::Move, {100, 60}},
      {PointerAction::Release, {100, 60}}};
  for (const auto& c : cases) {
    SetUp();
    auto view = startedView(page_);
    const ViewFrame picture = *view->frameAfter(0, 0ms);
    for (const auto& [action, point] : drag)
      ASSERT_TRUE(view->pointer({action, point.first, point.second, 0, 0, c.touch}).value());

    const auto [width, height] = viewport();
    const nlohmann::json events = nlohmann::json::parse(eval("JSON.stringify(events)"));
    ASSERT_EQ(events.size(), drag.size()) << events.dump();
    for (std::size_t i = 0; i < drag.size(); ++i) {
      SCOPED_TRACE(events[i].dump());
      EXPECT_EQ(events[i][0], c.types[i]);
      EXPECT_NEAR(events[i][1].get<double>(), drag[i].second.first * width / picture.width, 1);
      EXPECT_NEAR(events[i][2].get<double>(), drag[i].second.second * height / picture.height, 1);
      EXPECT_EQ(events[i][3], c.buttons[i]);
      EXPECT_EQ(events[i][4], true);  // trusted: as from a person's hand
    }
  }
}

TEST_F(LiveViewBrowserTest, TypedTextAndKeysEditAndSubmitTheForm) {
  auto view = startedView(page_);
  ASSERT_TRUE(driver_->clickElement(page_, "#field").value());
  struct Step {
    const char* key;  // or nullptr: type `text`
    const char* text;
    const char* value;  // the field's value after the step
  };
  const std::vector<Step> steps = {
      {nullptr, "abc", "abc"}, {"Backspace", nullptr, "ab"}, {"ArrowLeft", nullptr, "ab"},
      {nullptr, "中", "a中b"}, {"Home", nullptr, "a中b"},    {"Delete", nullptr, "中b"},
      {"End", nullptr, "中b"}, {nullptr, "!", "中b!"},       {"Escape", nullptr, "中b!"},
  };
  for (const auto& step : steps) {
    auto done = step.key ? view->key(step.key) : view->text(step.text);
    ASSERT_TRUE(done.value()) << (step.key ? step.key : step.text) << ": " << done.reason();
    EXPECT_EQ(eval("field.value"), step.value) << (step.key ? step.key : step.text);
  }
  ASSERT_TRUE(view->key("Enter").value());
  EXPECT_EQ(eval("submitted.join(',')"), "中b!");
  ASSERT_TRUE(view->key("Tab").value());
  EXPECT_EQ(eval("document.activeElement.id"), "other");
  auto unknown = view->key("F13");
  EXPECT_FALSE(unknown.value());
  EXPECT_FALSE(unknown.ok());
}

TEST_F(LiveViewBrowserTest, ViewOnlyViewRelaysNothing) {
  auto view = startedView(page_, [] { return true; });
  ASSERT_TRUE(driver_->clickElement(page_, "#field").value());
  for (auto refused :
       {view->pointer({PointerAction::Press, 50, 40}), view->pointer({PointerAction::Release, 50, 40}),
        view->text("abc"), view->key("Enter")}) {
    EXPECT_FALSE(refused.value());
    EXPECT_EQ(refused.message(), kViewOnlyRefusal);
  }
  EXPECT_EQ(eval("events.length + ':' + field.value + ':' + submitted.length"), "0::0");
}

TEST_F(LiveViewBrowserTest, ClosedBrowserEndsTheViewAndItsWaitForAFrame) {
  testing::TempDir otherProfile;
  ASSERT_NE(driver_->launchBrowser(site_->url(), {otherProfile.path(), "800,600", ""}).value(), 0);
  const int page = lastPage_;
  ASSERT_NE(page, page_);
  auto view = startedView(page);
  auto waiting = std::async(std::launch::async, [&] {
    auto begun = std::chrono::steady_clock::now();
    auto frame = view->frameAfter(1'000'000, 3min);  // no such frame: only the page's end ends the wait
    return std::pair{frame.has_value(), std::chrono::steady_clock::now() - begun};
  });
  ASSERT_TRUE(driver_->closeBrowser(page).value());
  auto [gotFrame, waited] = waiting.get();
  EXPECT_FALSE(gotFrame);
  EXPECT_LT(waited, 2min);
  EXPECT_TRUE(view->ended());
  EXPECT_FALSE(view->pointer({PointerAction::Press, 1, 1}).value());
  view.reset();  // stops the screencast of a page that is gone
  EXPECT_EQ(driver_->listPages(), std::vector<int>{page_});
}

}  // namespace
}  // namespace vidrella::browser
