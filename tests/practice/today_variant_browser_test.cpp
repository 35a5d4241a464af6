// The practice platform's "today" variant in a real headless Chromium, driven by the program's own
// browser driver: the first addresses lead to today's pages, the elements are today's, and the page
// itself holds back titles outside 5 to 72 characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "browser/cdp_browser_driver.h"
#include "eventually.h"
#include "headless_browser.h"
#include "practice/practice_server.h"
#include "temp_dir.h"

namespace vidrella::practice {
namespace {
using testing::eventually;
using testing::headlessConfig;
using testing::kChromium;
using namespace std::chrono_literals;

// The character takes three bytes in UTF-8, so characters(72) is 216 bytes long. A title at the
// limit therefore passes only where characters are counted, not bytes.
std::string characters(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "字";
  return text;
}

// Each test gets its own folder, server and browser. Members are destroyed in reverse order, so
// the driver goes first, then the server, and the folder that holds the browser profile and the
// server's files goes last.
class TodayVariantBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp and the test body does not run, so nothing after this line may
    // be relied on in a skipped test: `server` is still null.
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no Chromium on this machine";
    PracticeOptions options;
    options.autoLogin = true;
    options.processingTime = 300ms;
    options.pageVariant = "today";
    server = std::make_unique<PracticeServer>(dir.file("run/practice"), options);
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(driver.initBrowser(kChromium, nullptr));
    ASSERT_NE(driver.launchBrowser("about:blank", {dir.file("profile"), "1280,900", ""}), 0);
    const std::vector<int> pages = driver.listPages();
    // back() on an empty list is undefined, so the helpers get a page only after this check.
    ASSERT_FALSE(pages.empty());
    page = pages.back();
  }

  std::string url(const char* path) const { return server->baseUrl() + path; }
  std::string text(const std::string& selector) { return driver.getElementText(page, selector); }
  // Polls until the text matches exactly; the timeout is only the upper bound, so a page that is
  // ready costs no extra wait. An absent element reads as empty text here, so a test that must
  // tell absent from empty asks present().
  bool textBecomes(const std::string& selector, const std::string& expected,
                   std::chrono::milliseconds timeout = 2min) {
    return eventually([&] { return text(selector) == expected; }, timeout);
  }
  bool urlBecomes(const std::string& expected) {
    return eventually([&] { return driver.getPageUrl(page).value() == expected; }, 2min);
  }
  // The page's answer to a script expression that gives true or false.
  bool holds(const std::string& expression) {
    // An evaluation that fails counts as false, just like an expression that gives false.
    const browser::CdpResult r = driver.evaluate(page, expression);
    return r.ok && r.value == true;
  }
  bool present(const std::string& selector) {
    // dump() turns the selector into a quoted script string: the quotes in
    // input[placeholder="..."] come out escaped and do not end the string early.
    return holds("document.querySelector(" + nlohmann::json(selector).dump() + ") !== null");
  }
  // The field is emptied first so that the new title stands alone. Typed after the 73-character
  // case, four characters must count as 4/72, whatever stood there before. A failed ASSERT leaves
  // only this helper, and the test goes on.
  void retypeTitle(const std::string& title) {
    ASSERT_TRUE(driver.setElementValue(page, "input.titleErrorInput", ""));
    ASSERT_TRUE(driver.typeText(page, "input.titleErrorInput", title));
  }

  ::vidrella::testing::TempDir dir;
  std::unique_ptr<PracticeServer> server;
  browser::CdpBrowserDriver driver{headlessConfig()};
  int page = 0;
};

TEST_F(TodayVariantBrowserTest, FirstAddressesLeadThroughTheLoginPageToTodaysPagesAndElements) {
  // Not logged in: the first address, today's address, the login page, which logs in and goes back.
  ASSERT_TRUE(driver.navigate(page, url(PracticeServer::kAddVideoPath)));
  ASSERT_TRUE(urlBecomes(url(PracticeServer::kTodayAddVideoPath)));
  ASSERT_TRUE(textBecomes(".user-info .name", "练习号1"));
  EXPECT_EQ(text(".user-name"), "");
  EXPECT_NE(driver.getPageHtml(page).value().find("拖拽视频"), std::string::npos);

  for (const char* selector :
       {"input.titleErrorInput[placeholder=\"请输入标题（5-72字）\"]",
        "input.chunkUploader-input[type=file][name=video]", "li.publish-report-btn.positive-button",
        "textarea.abstract-main-textarea[placeholder*=\"视频描述\"]", "div.cover-button .upload-file",
        "div.select-list > ul > li", "strong"})
    EXPECT_TRUE(present(selector)) << selector;
  for (const char* selector : {".user-name", ".upload-file.mp-upload", ".publish-button", ".video-input"})
    EXPECT_FALSE(present(selector)) << selector;
  // The page has several file inputs, and the video's must be the first in document order.
  // querySelectorAll counts from 0, while setUploadFile in the next test counts from 1, so its
  // input 1 is this one.
  EXPECT_TRUE(holds("document.querySelectorAll('input[type=file]')[0].matches('.chunkUploader-input')"));

  ASSERT_TRUE(driver.navigate(page, url(PracticeServer::kFirstPagePath)));
  ASSERT_TRUE(urlBecomes(url(PracticeServer::kTodayFirstPagePath)));
  EXPECT_TRUE(textBecomes(".user-info .name", "练习号1"));
}

TEST_F(TodayVariantBrowserTest, PageHoldsBackTitlesOutsideItsRangeAndPublishesIntoTheLedger) {
  const std::string video = dir.write("material/day1.mp4", std::string(60 * 1024, 'v'));
  // The bytes are the start and end markers of a JPEG with plain text between them. The space
  // after \xd8 ends the escape; without it the "c" of "cover" would be read as another hex digit.
  const std::string cover = dir.write("material/day1.jpg", "\xff\xd8 cover \xff\xd9");
  ASSERT_TRUE(driver.navigate(page, url(PracticeServer::kTodayAddVideoPath)));
  ASSERT_TRUE(textBecomes(".user-info .name", "练习号1"));
  ASSERT_TRUE(driver.waitPageLoaded(page));

  // Everything but the title is ready; the file's own title, "day1", is one character short.
  ASSERT_TRUE(driver.setUploadFile(page, 1, video));
  ASSERT_TRUE(driver.clickElement(page, "div.cover-button .upload-file"));
  ASSERT_TRUE(driver.setUploadFile(page, 3, cover));
  ASSERT_TRUE(textBecomes(".dialog-tip", "封面已上传"));
  ASSERT_TRUE(driver.clickElement(page, ".button.positive-button"));
  ASSERT_TRUE(driver.typeText(page, "textarea.abstract-main-textarea", "简介"));
  ASSERT_TRUE(driver.clickElement(page, "div.select-list > ul > li", 5));
  ASSERT_TRUE(driver.clickElement(page, "div.select-list > ul > li", 28));
  ASSERT_TRUE(textBecomes(".upload-tip.upload-success", "视频上传成功！", 3min));
  EXPECT_TRUE(textBecomes(".title-error", "标题不能少于5个字"));
  EXPECT_EQ(text(".title-count"), "4/72");
  EXPECT_EQ(text("li.publish-report-btn.positive-button.active"), "");

  struct Case {
    int chars;
    std::string error;
  };
  // The order matters: "day1" has already left the too-short error on the page, so 73 comes first
  // and must change the text, and 4 must change it back. With 4 first, the wait could be met by
  // the old message.
  for (const Case& c : {Case{73, "标题不能超过72个字"}, Case{4, "标题不能少于5个字"}}) {
    retypeTitle(characters(c.chars));
    EXPECT_TRUE(textBecomes(".title-error", c.error)) << c.chars;
    EXPECT_TRUE(textBecomes(".title-count", std::to_string(c.chars) + "/72"));
    EXPECT_EQ(text("li.publish-report-btn.positive-button.active"), "") << c.chars;
  }
  // A click on the inactive button publishes nothing.
  ASSERT_TRUE(driver.clickElement(page, "li.publish-report-btn"));
  // That nothing happens cannot be polled for, so the test gives a publication one second to
  // appear, well over the 300 ms processing time set above.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(server->publications().empty());

  // 72 is the upper limit itself and must be accepted, one character below the case refused above.
  retypeTitle(characters(72));
  ASSERT_TRUE(textBecomes("li.publish-report-btn.positive-button.active", "发布"));
  EXPECT_EQ(text(".title-error"), "");
  ASSERT_TRUE(driver.clickElement(page, "li.publish-report-btn.positive-button.active"));
  ASSERT_TRUE(urlBecomes(url(PracticeServer::kTodayFirstPagePath)));
  // The size is asserted before element 0 is read. Exactly one also means that the click on the
  // inactive button has added nothing late.
  ASSERT_EQ(server->publications().size(), 1u);
  EXPECT_EQ(server->publications()[0].title, characters(72));
  EXPECT_EQ(server->publications()[0].nickname, "练习号1");
  EXPECT_EQ(server->publications()[0].video.name, "day1.mp4");
  EXPECT_TRUE(textBecomes("tr.publication td", characters(72)));
}

}  // namespace
}  // namespace vidrella::practice
