/*
 * Pins down how the scripted driver behaves, so that tests built on it can rely on its answers.
 * Unscripted, it numbers its pages and keeps track of which are open. Scripted answers are looked
 * up by operation, optionally narrowed by a key such as a selector. Calls are recorded with their
 * arguments as text, ready to be compared.
 */
#include "scripted_browser_driver.h"

#include <gtest/gtest.h>

namespace vidrella::browser {
namespace {

using Call = ScriptedBrowserDriver::Call;

TEST(ScriptedBrowserDriver, BehavesLikeABrowserWithEmptyPagesWhenUnscripted) {
  ScriptedBrowserDriver driver;
  std::vector<std::pair<int, int>> created;
  driver.initBrowser("", [&](int page, int browser) { created.emplace_back(page, browser); });
  EXPECT_EQ(driver.launchBrowser("https://a/", {"/p/1", "800,600", "1,1"}), 1);
  EXPECT_EQ(driver.launchBrowser("https://b/", {"/p/2", "", ""}), 2);
  EXPECT_EQ(created, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
  EXPECT_EQ(driver.listPages(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(driver.isPageAlive(2));
  EXPECT_EQ(driver.getElementText(1, ".x"), "");
  EXPECT_TRUE(driver.clickElement(1, ".x"));
  EXPECT_TRUE(driver.closeBrowser(2));
  EXPECT_FALSE(driver.isPageAlive(2));
  EXPECT_EQ(driver.listPages(), std::vector<int>{1});
  EXPECT_EQ(driver.getModuleInfo("any", "version"), "6.4.69");
  // The page is 0 because none exists before the launch; the address comes first, then the options
  // in order.
  EXPECT_EQ(driver.callsOf("launchBrowser").front(),
            (Call{"launchBrowser", 0, {"https://a/", "/p/1", "800,600", "1,1"}}));
}

TEST(ScriptedBrowserDriver, AnswersFromTheScriptKeyedAnswersFirstLastOneRepeats) {
  ScriptedBrowserDriver driver;
  driver.script("getElementText", {"other"});
  // For this selector the keyed list beats the general answer: 10%, then 100% for good. Another
  // selector still gets "other".
  driver.script("getElementText", ".percent", {"10%", "100%"});
  EXPECT_EQ(driver.getElementText(1, ".percent"), "10%");
  EXPECT_EQ(driver.getElementText(1, ".percent"), "100%");
  EXPECT_EQ(driver.getElementText(1, ".percent"), "100%");
  EXPECT_EQ(driver.getElementText(1, "strong"), "other");
  driver.script("listPages", {"5,3"});
  EXPECT_EQ(driver.listPages(), (std::vector<int>{5, 3}));
  driver.script("launchBrowser", {"0"});
  EXPECT_EQ(driver.launchBrowser("https://a/", {}), 0);
  // The single scripted list "5,3" repeats, so the failed launch adds no page to it.
  EXPECT_TRUE(driver.listPages().size() == 2);
}

TEST(ScriptedBrowserDriver, RecordsEveryCallWithItsArgumentsAndRunsTheHook) {
  ScriptedBrowserDriver driver;
  std::vector<std::string> seen;
  driver.onCall([&](const Call& call) { seen.push_back(call.operation); });
  driver.typeText(3, ".title", "标题", {1, 3, 3, 1});
  driver.setUploadFile(3, 3, "/v/a.jpg");
  driver.showStatusText(3, "开始上传");
  // Numbers are recorded as text, and the upload's selector appears although the call left it out.
  EXPECT_EQ(driver.calls(), (std::vector<Call>{{"typeText", 3, {".title", "标题", "1", "3", "3", "1"}},
                                               {"setUploadFile", 3, {"/v/a.jpg", "3", "input[type=file]"}},
                                               {"showStatusText", 3, {"开始上传"}}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"typeText", "setUploadFile", "showStatusText"}));
  driver.clearCalls();
  EXPECT_TRUE(driver.calls().empty());
}

}  // namespace
}  // namespace vidrella::browser
