/*
 * Checks how the browser is chosen and how the version label is filled, with a scripted driver in
 * place of a real browser. The browser check tries the path box through initBrowser and returns an
 * empty string, or the message for the operator together with an enabled manual set-up button. The
 * tests script the driver's answers and then compare the recorded calls in full, so one search or
 * query too many fails them.
 */
#include "app/browser_check.h"

#include <gtest/gtest.h>

#include "scripted_browser_driver.h"

namespace vidrella::app {
namespace {

using browser::ScriptedBrowserDriver;
using Call = ScriptedBrowserDriver::Call;

constexpr const char* kDesignSample = "C:\\Users\\Administrator\\chrome.exe";

std::vector<form::ControlSpec> browserPage() {
  form::ControlSpec path{"编辑框_google", form::ControlKind::EditBox, "", {}, kDesignSample};
  form::ControlSpec manual{"按钮_手动初始化", form::ControlKind::Button, "", {}, "手动初始化环境"};
  // Starts disabled, so that a failed check can be seen to enable it.
  manual.enabled = false;
  form::ControlSpec label{"标签_版本", form::ControlKind::Label, "", {}, "版本"};
  return {path, manual, label};
}

class BrowserCheckTest : public ::testing::Test {
 protected:
  form::FormModel form{browserPage()};
  ScriptedBrowserDriver driver;
};

TEST_F(BrowserCheckTest, ConfiguredPathIsTheBrowserAndNothingIsSearched) {
  form.setText("编辑框_google", "/opt/my/chrome");
  // An initBrowser without a scripted answer succeeds.
  EXPECT_EQ(runBrowserCheck(form, driver), "");
  EXPECT_EQ(driver.callsOf("initBrowser"), (std::vector<Call>{{"initBrowser", 0, {"/opt/my/chrome"}}}));
  EXPECT_FALSE(form.enabled("按钮_手动初始化"));
}

TEST_F(BrowserCheckTest, ConfiguredPathThatIsNoExecutableIsNamedAndNothingIsSearched) {
  form.setText("编辑框_google", "/opt/typo/chrome");
  // The answer "0" means failure, here for this path only. A search would succeed, so the single
  // recorded call proves that none was tried.
  driver.script("initBrowser", "/opt/typo/chrome", {"0"});
  EXPECT_EQ(runBrowserCheck(form, driver),
            "请下载安装谷歌浏览器后再使用\n浏览器路径不是可执行文件：/opt/typo/chrome");
  EXPECT_EQ(driver.callsOf("initBrowser"), (std::vector<Call>{{"initBrowser", 0, {"/opt/typo/chrome"}}}));
  EXPECT_TRUE(form.enabled("按钮_手动初始化"));
}

TEST_F(BrowserCheckTest, OnlyAnEmptyBoxOrTheUntouchedSampleSearches) {
  form.setText("编辑框_google", "");
  EXPECT_EQ(runBrowserCheck(form, driver), "");
  EXPECT_EQ(driver.callsOf("initBrowser"), (std::vector<Call>{{"initBrowser", 0, {""}}}));

  // The design's sample path names no browser here: it was never the operator's choice.
  form.setText("编辑框_google", kDesignSample);
  // Calls add up over a test; without this the first search would be counted again below.
  driver.clearCalls();
  driver.script("initBrowser", kDesignSample, {"0"});
  EXPECT_EQ(runBrowserCheck(form, driver), "");
  // The sample is tried like any path, and only its failure leads to the search, which is a call
  // with an empty path.
  EXPECT_EQ(driver.callsOf("initBrowser"),
            (std::vector<Call>{{"initBrowser", 0, {kDesignSample}}, {"initBrowser", 0, {""}}}));
  EXPECT_FALSE(form.enabled("按钮_手动初始化"));
}

TEST_F(BrowserCheckTest, NoBrowserFoundEnablesManualSetupAndGivesTheMessage) {
  // Scripted without a path, the failure holds for the sample and the search alike.
  driver.script("initBrowser", {"0"});
  for (std::string box : {"", kDesignSample}) {
    form.setText("编辑框_google", box);
    EXPECT_EQ(runBrowserCheck(form, driver), "请下载安装谷歌浏览器后再使用") << box;
    EXPECT_TRUE(form.enabled("按钮_手动初始化"));
  }
}

TEST_F(BrowserCheckTest, OpenPageSkipsTheCheck) {
  driver.raisePageCreated(3, 1);
  driver.clearCalls();
  EXPECT_EQ(runBrowserCheck(form, driver), "");
  // Open pages are looked up before anything else, and finding one ends the check there.
  EXPECT_EQ(driver.calls(), (std::vector<Call>{{"listPages", 0, {}}}));
}

TEST_F(BrowserCheckTest, VersionQueryWritesTheLabelInItsFixedOrder) {
  driver.raisePageCreated(4, 1);
  // The second piece needs its own raw string delimiter: its text holds a parenthesis followed by
  // a quote, which would end a plain one early.
  driver.script("getBrowserVersionInfo",
                {R"({"Browser": "Chrome/156.0.1", "Protocol-Version": "1.3", "User-Agent": "UA/1",)"
                 R"js( "V8-Version": "15.6", "WebKit-Version": "537.36 (@abc)"})js"});
  runVersionQuery(form, driver, "1.6");
  EXPECT_EQ(form.text("标签_版本"),
            "浏览器版本：Chrome/156.0.1\r\nV8引擎版本：15.6\r\nUA：UA/1\r\n协议版本：1.3\r\n"
            "webkit版本：537.36 (@abc)\r\n软件版本：1.6");
  // The query goes to the open page, number 4.
  EXPECT_EQ(driver.callsOf("getBrowserVersionInfo"), (std::vector<Call>{{"getBrowserVersionInfo", 4, {}}}));
}

TEST_F(BrowserCheckTest, VersionQueryWithoutAnswerStillRewritesTheLabel) {
  const std::string empty =
      "浏览器版本：\r\nV8引擎版本：\r\nUA：\r\n协议版本：\r\nwebkit版本：\r\n软件版本：1.6";
  form.setText("标签_版本", "版本");
  runVersionQuery(form, driver, "1.6");
  EXPECT_EQ(form.text("标签_版本"), empty) << "no page open";
  // With no page open the driver is not even asked.
  EXPECT_TRUE(driver.callsOf("getBrowserVersionInfo").empty());
  driver.raisePageCreated(2, 1);
  for (std::string answer : {"", "not json", "[1, 2]", R"({"Browser": "Chrome/1"})"}) {
    // Put back each time, so a label left over from the round before cannot pass as rewritten.
    form.setText("标签_版本", "版本");
    driver.script("getBrowserVersionInfo", {answer});
    runVersionQuery(form, driver, "1.6");
    // For the partial answer the first heading is cut off `empty` and put back with its value; the
    // fields that are missing stay blank.
    std::string expected = answer.find("Chrome/1") != std::string::npos
                               ? "浏览器版本：Chrome/1" + empty.substr(std::string("浏览器版本：").size())
                               : empty;
    EXPECT_EQ(form.text("标签_版本"), expected) << answer;
  }
}

}  // namespace
}  // namespace vidrella::app
