// Page operations against one headless Chromium shared by the tests of this file; each test starts from
// a freshly loaded test page.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "browser/cdp_browser_driver.h"
#include "json/json_document.h"
#include "eventually.h"
#include "temp_dir.h"
#include "test_site.h"

namespace vidrella::browser {
namespace {

using testing::TestSite;

// Drives one real headless Chromium through CdpBrowserDriver and checks page operations by reading
// the page's own state back with eval(). Suite setup starts the site, the profile folder and the
// browser; the creation callback records page and browser ids, and the first page becomes page_,
// which the tests work on. SetUp loads the start page again, so script state such as `clicks`
// begins afresh, while the browser, the profile and the created_ list carry over from test to
// test. A test that opens or selects another page therefore has to put things back.
class CdpPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new TestSite();
    profile_ = new testing::TempDir();
    driver_ = new CdpBrowserDriver(testing::headlessConfig());
    // The callback may arrive on another thread, hence the lock; it touches only static members
    // and so needs no capture.
    ASSERT_TRUE(driver_->initBrowser(testing::kChromium, [](int page, int browserId) {
      std::lock_guard lock(createdMutex_);
      created_.emplace_back(page, browserId);
    }));
    browserId_ = driver_->launchBrowser(site_->url("/"), {profile_->path(), "1280,900", "1,1"});
    ASSERT_NE(browserId_, 0);
    std::lock_guard lock(createdMutex_);
    // Relies on the first page having been reported by the time launchBrowser returns, and on no
    // other page opening at launch.
    ASSERT_EQ(created_.size(), 1u);
    page_ = created_.front().first;
  }

  static void TearDownTestSuite() {
    // The driver goes first because destroying it ends its browser, which still uses the profile
    // folder and the site.
    delete driver_;
    delete profile_;
    delete site_;
  }

  void SetUp() override {
    // page_ stays 0 when suite setup failed, so each test stops here before it navigates.
    ASSERT_NE(page_, 0);
    ASSERT_TRUE(driver_->navigate(page_, site_->url("/")));
    ASSERT_TRUE(driver_->waitPageLoaded(page_));
  }

  static nlohmann::json eval(const std::string& expression) {
    CdpResult r = driver_->evaluate(page_, expression);
    // EXPECT and not ASSERT, since ASSERT needs a void function; after a failure the caller still
    // gets r.value and carries on.
    EXPECT_TRUE(r.ok) << expression << ": " << r.error;
    return r.value;
  }

  template <typename Condition>
  static bool eventuallyTrue(Condition condition) {
    return vidrella::testing::eventually(condition, std::chrono::minutes(2));
  }

  static std::vector<std::pair<int, int>> created() {
    // Returns a copy made under the lock, so callers can look through it while the callback adds
    // more.
    std::lock_guard lock(createdMutex_);
    return created_;
  }

  static inline TestSite* site_ = nullptr;
  static inline testing::TempDir* profile_ = nullptr;
  static inline CdpBrowserDriver* driver_ = nullptr;
  static inline int browserId_ = 0;
  static inline int page_ = 0;
  static inline std::mutex createdMutex_;
  // Pairs of page id and browser id in order of creation. Never cleared, so a test compares
  // against the size it saw earlier.
  static inline std::vector<std::pair<int, int>> created_;
};

TEST_F(CdpPageTest, ElementTextOfTheNthMatchInDocumentOrder) {
  struct Case {
    const char* selector;
    int match;
    std::string expected;
  };
  // Matches count from 1, and 0 is taken as the first. A match past the end, a selector that finds
  // nothing and a malformed selector ("p[", "##") all give an empty text.
  const std::vector<Case> cases = {
      {".item", 1, "第一项"},
      {".item", 2, "第二项"},
      {".item", 3, "third item"},
      {".item", 4, ""},
      {".item", 0, "第一项"},
      {".missing", 1, ""},
      {"p[", 1, ""},
      {"##", 2, ""},
      {"h1", 1, ""},
      {"ul.menu > li", 1, "hidden"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver_->getElementText(page_, c.selector, c.match), c.expected)
        << c.selector << " #" << c.match;
  }
}

TEST_F(CdpPageTest, ClickArrivesAsTrustedEventOnTheRightMatch) {
  EXPECT_TRUE(driver_->clickElement(page_, ".btn", 2));
  EXPECT_TRUE(driver_->clickElement(page_, ".btn", 4));  // far below: scrolled into view first
  // The page logs buttons from 0 while the driver counts from 1: matches 2 and 4 appear as 1 and
  // 3. "true" marks a trusted event, which a script's click() cannot produce.
  EXPECT_EQ(eval("clicks.join(',')"), "1:true,3:true");
  EXPECT_FALSE(driver_->clickElement(page_, ".btn", 5));
  EXPECT_FALSE(driver_->clickElement(page_, "p[", 1));
  // Neither the match past the end nor the malformed selector clicked anything: still the two
  // entries from before.
  EXPECT_EQ(eval("clicks.length"), 2);
}

TEST_F(CdpPageTest, ElementWithoutVisibleBoxIsClickedThroughItsOwnClick) {
  EXPECT_TRUE(driver_->clickElement(page_, "ul.menu > li", 1));
  // An element's own click() gives an untrusted event, so false here means the handler ran; had it
  // not run, the value would not be false.
  EXPECT_EQ(eval("window.menuClicked"), false);  // reached, by the element's click()
}

TEST_F(CdpPageTest, TypedChineseTextArrives) {
  EXPECT_TRUE(driver_->typeText(page_, "#title", "中文标题 Test，好！", {1, 3, 3, 1}));
  EXPECT_EQ(eval("document.getElementById('title').value"), "中文标题 Test，好！");
  // Counts trusted input events, so a value merely assigned by script would not pass.
  EXPECT_GT(eval("trustedInputs").get<int>(), 0);

  EXPECT_TRUE(driver_->typeText(page_, "#desc", "第一行\n第二行"));
  // Typing adds to what the field holds: the second call leaves the first two lines in place.
  EXPECT_TRUE(driver_->typeText(page_, "#desc", "，续"));
  EXPECT_EQ(eval("document.getElementById('desc').value"), "第一行\n第二行，续");
  EXPECT_FALSE(driver_->typeText(page_, "#nothing", "x"));
}

TEST_F(CdpPageTest, SetValueReplacesTheValueAndFiresEvents) {
  eval(
      "window.seen = []; for (const id of ['title', 'pick']) for (const t of ['input', 'change'])"
      " document.getElementById(id).addEventListener(t, () => seen.push(id + ':' + t)); 1");
  EXPECT_TRUE(driver_->typeText(page_, "#title", "旧"));
  EXPECT_TRUE(driver_->setElementValue(page_, "#title", ""));
  EXPECT_EQ(eval("document.getElementById('title').value"), "");
  EXPECT_TRUE(driver_->setElementValue(page_, "#pick", "b"));
  EXPECT_EQ(eval("document.getElementById('pick').value"), "b");
  // Typing "旧" fires events of its own, so only the last four count: input then change, for each
  // of the two setElementValue calls.
  EXPECT_EQ(eval("seen.slice(-4).join(',')"), "title:input,title:change,pick:input,pick:change");
  EXPECT_FALSE(driver_->setElementValue(page_, "h1", "x"));
}

TEST_F(CdpPageTest, FileReachesTheThirdFileInput) {
  testing::TempDir folder;
  std::string cover = folder.write("封面.jpg", std::string(1234, 'x'));
  EXPECT_TRUE(driver_->setUploadFile(page_, 3, cover));
  // The entry holds input, file name and size in bytes: 1234 is the length of the string written
  // above.
  EXPECT_EQ(eval("changes.join(',')"), "f3:封面.jpg:1234");
  EXPECT_EQ(eval("document.getElementById('f1').files.length"), 0);

  EXPECT_FALSE(driver_->setUploadFile(page_, 1, folder.file("missing.mp4")));
  EXPECT_FALSE(driver_->setUploadFile(page_, 4, cover));
  // A missing file and a fourth input that does not exist both fail without a change event, so the
  // count stays at one.
  EXPECT_EQ(eval("changes.length"), 1);
}

TEST_F(CdpPageTest, NavigateWaitLoadedUrlHtmlAndReload) {
  EXPECT_EQ(driver_->getPageUrl(page_), site_->url("/"));
  ASSERT_TRUE(driver_->navigate(page_, site_->url("/second")));
  EXPECT_TRUE(driver_->waitPageLoaded(page_));
  EXPECT_EQ(driver_->getPageUrl(page_), site_->url("/second"));
  std::string html = driver_->getPageHtml(page_);
  // rfind with position 0 is a prefix test: the doctype must open the text, not merely occur in
  // it.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u) << html;
  EXPECT_NE(html.find("<h1>第二页</h1>"), std::string::npos) << html;

  // The marker lives on the current document's window. It is gone only if the reload really made a
  // new document and waitPageLoaded did not return on the old one.
  eval("window.marker = 1");
  EXPECT_TRUE(driver_->reloadPage(page_));
  EXPECT_TRUE(driver_->waitPageLoaded(page_));
  EXPECT_EQ(eval("typeof window.marker"), "undefined");
  EXPECT_EQ(driver_->getElementText(page_, "h1"), "第二页");
}

TEST_F(CdpPageTest, HtmlIncludesWhatScriptsBuilt) {
  eval("document.body.insertAdjacentHTML('beforeend', '<div id=late>拖拽视频</div>'); 1");
  // The served source lacks this text, so finding it shows that the HTML is taken from the live
  // document.
  EXPECT_NE(driver_->getPageHtml(page_).value().find("拖拽视频"), std::string::npos);
}

TEST_F(CdpPageTest, StatusTextIsOneOverlayOfOurOwnAndLeavesThePageAlone) {
  // Taken before the overlay exists; the comparison below shows that the overlay leaves no global
  // name behind.
  nlohmann::json before = eval("Object.keys(window).sort().join(',')");
  EXPECT_TRUE(driver_->showStatusText(page_, "开始上传"));
  EXPECT_TRUE(driver_->showStatusText(page_, "当前进度：50%"));
  // The second text went into the element the first call made, so there is still one overlay.
  EXPECT_EQ(eval("document.querySelectorAll('vidrella-status').length"), 1);
  EXPECT_EQ(eval("document.querySelector('vidrella-status').shadowRoot.textContent"), "当前进度：50%");
  EXPECT_EQ(eval("Object.keys(window).sort().join(',')"), before);
  EXPECT_EQ(eval("document.body.lastElementChild.tagName"), "SCRIPT");  // the page's body is untouched
  // The overlay never catches a click meant for the page.
  EXPECT_TRUE(driver_->clickElement(page_, ".btn", 1));
  EXPECT_EQ(eval("clicks.join(',')"), "0:true");
}

TEST_F(CdpPageTest, PageOpenedByThePageIsReportedAndListedAfterTheFirst) {
  // Earlier tests may have added pages, so a new one shows as growth over this size. The loop
  // below waits up to 500 × 10 ms, about 5 seconds.
  std::size_t before = created().size();
  ASSERT_TRUE(driver_->clickElement(page_, "#popup"));
  int popup = 0;
  for (int i = 0; i < 500 && popup == 0; ++i) {
    if (created().size() > before)
      popup = created().back().first;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Page ids grow, so a later page has a higher one; popup is still 0 if the wait ran out.
  ASSERT_GT(popup, page_);
  EXPECT_EQ(created().back().second, browserId_);
  EXPECT_EQ(driver_->listPages(), (std::vector<int>{page_, popup}));
  EXPECT_TRUE(driver_->selectPage(popup));
  EXPECT_TRUE(driver_->waitPageLoaded(popup));
  EXPECT_EQ(driver_->getElementText(popup, "h1"), "第二页");
  EXPECT_TRUE(driver_->isPageAlive(popup));

  ASSERT_TRUE(driver_->evaluate(popup, "window.close(), 1").ok);
  for (int i = 0; i < 500 && driver_->isPageAlive(popup); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(driver_->isPageAlive(popup));
  EXPECT_EQ(driver_->listPages(), std::vector<int>{page_});
  // The id of a closed page stays usable as an argument and gives the empty text.
  EXPECT_EQ(driver_->getElementText(popup, "h1"), "");
  // Selects the shared page again, since the selection outlives this test.
  EXPECT_TRUE(driver_->selectPage(page_));
}

TEST_F(CdpPageTest, VersionDocumentParses) {
  std::string document = driver_->getBrowserVersionInfo(page_);
  JsonDocument parsed;
  ASSERT_TRUE(parsed.loadText(document)) << document;
  // Tied to the browser's major version: a Chromium with another one fails here.
  EXPECT_NE(parsed.getText("Browser").find("Chrome/156."), std::string::npos) << document;
  EXPECT_EQ(parsed.getText("Protocol-Version"), "1.3");
  EXPECT_NE(parsed.getText("User-Agent").find("Mozilla/5.0"), std::string::npos);
  EXPECT_FALSE(parsed.getText("V8-Version").empty());
  EXPECT_EQ(parsed.getText("WebKit-Version").rfind("537.36 (@", 0), 0u) << document;
}

TEST_F(CdpPageTest, FailuresSayWhatKindTheyAre) {
  auto missing = driver_->getElementText(page_, ".no-such-element");
  EXPECT_EQ(missing, "");
  EXPECT_EQ(missing.failure(), FailureKind::ElementNotFound);
  EXPECT_EQ(driver_->clickElement(page_, ".no-such-element").failure(), FailureKind::ElementNotFound);
  // The file is really written, so the failure can only come from the ninth input, which the page
  // does not have.
  EXPECT_EQ(driver_->setUploadFile(page_, 9, profile_->write("f.txt", "x")).failure(), FailureKind::ElementNotFound);
  auto present = driver_->getElementText(page_, "body");
  EXPECT_TRUE(present.ok()) << present.reason();

  std::stop_source stopped;
  stopped.request_stop();
  // The page would answer, but the stop was requested beforehand, and the result says Stopped.
  EXPECT_EQ(driver_->getPageHtml(page_, stopped.get_token()).failure(), FailureKind::Stopped);
  EXPECT_EQ(driver_->getElementText(99999, ".item").failure(), FailureKind::PageClosed);

  // A driver of its own, so that the failed choice of executable leaves the shared one as it is.
  CdpBrowserDriver noBrowser(testing::headlessConfig());
  auto refused = noBrowser.initBrowser(profile_->file("not-a-browser"), {});
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.failure(), FailureKind::LaunchFailed);
}

TEST_F(CdpPageTest, DialogsAreAcceptedAndTheirTextKept) {
  // confirm() blocks the script until it is answered. The timer lets evaluate return its 1 first,
  // so the call does not hang on the dialog.
  ASSERT_TRUE(driver_->evaluate(page_, "setTimeout(() => { window.answer = confirm('Leave?'); }, 0); 1").ok);
  // The answer turns true only once the dialog has been accepted; a dismissed confirm() would give
  // false.
  ASSERT_TRUE(eventuallyTrue([] { return eval("window.answer === true") == true; }));
  EXPECT_EQ(driver_->lastDialogText(page_), "confirm: Leave?");
  auto after = driver_->getElementText(page_, "body");
  EXPECT_TRUE(after.ok()) << after.reason();
}

TEST_F(CdpPageTest, UnknownPagesGiveTheFailureValues) {
  // Ids that no page here has: zero, a negative one and one far too high. Each operation returns
  // its failure value.
  for (int page : {0, -1, 99999}) {
    EXPECT_FALSE(driver_->isPageAlive(page));
    EXPECT_EQ(driver_->getElementText(page, ".item"), "");
    EXPECT_FALSE(driver_->clickElement(page, ".btn"));
    EXPECT_EQ(driver_->getPageUrl(page), "");
    EXPECT_EQ(driver_->getBrowserVersionInfo(page), "");
    EXPECT_FALSE(driver_->closeBrowser(page));
  }
}

}  // namespace
}  // namespace vidrella::browser
