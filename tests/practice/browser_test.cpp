// The practice platform's pages in a real headless Chromium, driven with real clicks and typing the way
// the publishing steps drive the creator platform.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <random>

#include "cdp_pipe.h"
#include "common/file_util.h"
#include "practice/practice_server.h"
#include "practice/sha256.h"
#include "temp_dir.h"

namespace vidrella::practice {
namespace {

using namespace std::chrono_literals;
using testing::CdpPipeBrowser;
using testing::jsString;

class PracticeBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium on this machine";
    PracticeOptions options;
    options.uploadBytesPerSecond = 200 * 1024;
    options.processingTime = 1500ms;
    server = std::make_unique<PracticeServer>(dir.file("run/practice"), options);
    ASSERT_TRUE(server->start());
  }

  bool launch(CdpPipeBrowser& browser) {
    return browser.launch(dir.file("profile"), dir.file("chromium.log"));
  }
  std::string addVideoUrl() const { return server->baseUrl() + PracticeServer::kAddVideoPath; }
  std::string firstPageUrl() const { return server->baseUrl() + PracticeServer::kFirstPagePath; }
  void logIn(CdpPipeBrowser& browser, const std::string& nickname) {
    ASSERT_TRUE(browser.navigate(addVideoUrl()));
    ASSERT_TRUE(
        browser.waitFor("document.readyState === 'complete' && document.querySelector('.login-nickname')"));
    EXPECT_EQ(browser.text(".user-name"), "");
    EXPECT_EQ(browser.text("strong"), "");
    EXPECT_EQ(browser.eval("document.documentElement.outerHTML.indexOf('拖拽视频')"), -1);
    ASSERT_TRUE(browser.click(".login-nickname"));
    ASSERT_TRUE(browser.type(nickname));
    ASSERT_TRUE(browser.waitFor("document.querySelector('.login-nickname').value === " + jsString(nickname)));
    ASSERT_TRUE(browser.click(".login-button"));
    ASSERT_TRUE(browser.waitFor("document.querySelector('.user-name')"));
  }

  ::vidrella::testing::TempDir dir;
  std::unique_ptr<PracticeServer> server;
};

TEST_F(PracticeBrowserTest, PublishesAVideoThroughTheWholeForm) {
  std::mt19937 random(42);
  std::string videoBytes(400 * 1024, '\0');
  for (char& c : videoBytes) c = static_cast<char>(random() & 0xff);
  const std::string video = dir.write("material/灌篮高手 训练日常.mp4", videoBytes);
  const std::string cover = dir.write("material/灌篮高手 训练日常.jpg", "\xff\xd8 cover \xff\xd9");

  CdpPipeBrowser browser;
  ASSERT_TRUE(launch(browser));
  logIn(browser, "球迷小王");
  ASSERT_TRUE(browser.waitFor("document.readyState === 'complete'"));
  EXPECT_EQ(browser.text(".user-name"), "球迷小王");
  EXPECT_EQ(browser.text("strong"), "20");
  EXPECT_GT(browser.eval("document.documentElement.outerHTML.indexOf('拖拽视频')").get<int>(), 0);
  EXPECT_EQ(browser.eval("document.querySelectorAll('input[type=file]').length"), 3);

  // The video: handed to the first file input; the percentage rises while the bytes travel.
  ASSERT_TRUE(browser.setFile(1, video));
  std::vector<int> percents;
  for (int i = 0; i < 100; ++i) {
    const std::string p = browser.text(".percent");
    if (p.ends_with("%")) {
      const int value = std::stoi(p);
      if (percents.empty() || percents.back() != value) percents.push_back(value);
    }
    if (percents.size() >= 3 || p == "文件处理中...") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(percents.size(), 2u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(browser.eval("document.querySelector('.titleErrorInput').value"), "灌篮高手 训练日常");

  // Title: over 30 characters is refused, the field is then cleared and typed anew.
  ASSERT_TRUE(browser.click(".titleErrorInput"));
  ASSERT_TRUE(browser.type("一二三四五六七八九十一二三四五六七八九十一二三"));
  EXPECT_TRUE(browser.waitFor("document.querySelector('.title-error').textContent === '标题不能超过30个字'"));
  browser.eval(
      "(() => { const e = document.querySelector('.titleErrorInput'); e.value = '';"
      " e.dispatchEvent(new Event('input', {bubbles: true})); })()");
  ASSERT_TRUE(browser.click(".titleErrorInput"));
  ASSERT_TRUE(browser.type("灌篮高手训练日常"));
  EXPECT_TRUE(browser.waitFor("document.querySelector('.title-error').textContent === ''"));

  // Cover: the dialog opens, takes the third file input, and is confirmed.
  ASSERT_TRUE(browser.click(".upload-file.mp-upload"));
  EXPECT_TRUE(browser.waitFor("!document.querySelector('.dialog-mask').hidden"));
  ASSERT_TRUE(browser.setFile(3, cover));
  EXPECT_TRUE(browser.waitFor("document.querySelector('.dialog-tip').textContent === '封面已上传'"));
  ASSERT_TRUE(browser.click(".button.positive-button"));
  EXPECT_TRUE(browser.waitFor("document.querySelector('.dialog-mask').hidden"));

  ASSERT_TRUE(browser.click(".abstract-main-textarea"));
  ASSERT_TRUE(browser.type("篮球训练的日常记录"));

  // Categories: the entries are clicked directly, without opening the lists: 体育 is entry 5, and 篮球,
  // the second of 体育's entries, is entry 26 + 2.
  EXPECT_EQ(browser.eval("document.querySelectorAll('div.select-list > ul > li').length"), 26);
  ASSERT_TRUE(browser.click("div.select-list > ul > li", 5));
  EXPECT_EQ(browser.eval("document.querySelectorAll('div.select-list > ul > li').length"), 26 + 9);
  EXPECT_EQ(browser.text("#first-level .select-box"), "体育");
  EXPECT_EQ(browser.eval("document.querySelector('.select-list').classList.contains('closed')"), true);
  ASSERT_TRUE(browser.click("div.select-list > ul > li", 28));
  EXPECT_EQ(browser.text("#second-level .select-box"), "篮球");

  // The upload finishes: processing, then the success tip; only then is the button active.
  EXPECT_TRUE(browser.waitFor("document.querySelector('.upload-tip.upload-success')", 20s));
  EXPECT_EQ(browser.text(".upload-tip.upload-success"), "视频上传成功！");
  ASSERT_TRUE(browser.waitFor("document.querySelector('.positive-button.active')"));
  ASSERT_TRUE(browser.click(".positive-button.active"));
  ASSERT_TRUE(browser.waitFor("location.href === " + jsString(firstPageUrl())));
  EXPECT_TRUE(browser.waitFor("document.querySelector('tr.publication')"));
  EXPECT_EQ(browser.text("tr.publication td"), "灌篮高手训练日常");

  httplib::Client client("127.0.0.1", server->port());
  const auto ledger = nlohmann::json::parse(client.Get(PracticeServer::kLedgerPath)->body);
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["nickname"], "球迷小王");
  EXPECT_EQ(ledger[0]["title"], "灌篮高手训练日常");
  EXPECT_EQ(ledger[0]["description"], "篮球训练的日常记录");
  EXPECT_EQ(ledger[0]["channel"], "体育");
  EXPECT_EQ(ledger[0]["category"], "篮球");
  EXPECT_EQ(ledger[0]["video"]["name"], "灌篮高手 训练日常.mp4");
  EXPECT_EQ(ledger[0]["video"]["size"], videoBytes.size());
  EXPECT_EQ(ledger[0]["video"]["sha256"], sha256OfFile(video));
  EXPECT_EQ(ledger[0]["cover"]["sha256"], sha256OfFile(cover));
}

TEST_F(PracticeBrowserTest, LoginSurvivesInTheBrowserProfile) {
  {
    CdpPipeBrowser browser;
    ASSERT_TRUE(launch(browser));
    logIn(browser, "老用户");
    browser.close();
  }
  CdpPipeBrowser again;
  ASSERT_TRUE(launch(again));
  ASSERT_TRUE(again.navigate(addVideoUrl()));
  ASSERT_TRUE(
      again.waitFor("document.querySelector('.user-name') || document.querySelector('.login-nickname')"));
  EXPECT_EQ(again.text(".user-name"), "老用户");
}

TEST_F(PracticeBrowserTest, PageThatNeverFinishesLoadingStillWorks) {
  auto options = server->options();
  options.neverFinishLoading = true;
  options.autoLogin = true;
  server->setOptions(options);
  CdpPipeBrowser browser;
  ASSERT_TRUE(launch(browser));
  ASSERT_TRUE(browser.navigate(addVideoUrl()));
  ASSERT_TRUE(browser.waitFor("document.querySelector('.user-name')"));
  EXPECT_EQ(browser.text(".user-name"), "练习号1");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(browser.eval("document.readyState"), "interactive");
  EXPECT_TRUE(browser.click("div.select-list > ul > li", 1));
  EXPECT_EQ(browser.text("#first-level .select-box"), "军事");
}

}  // namespace
}  // namespace vidrella::practice
