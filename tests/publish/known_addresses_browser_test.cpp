// A platform that serves its pages at today's addresses, against a real headless Chromium on loopback:
// the old addresses answer with a redirect, the nickname, file input and publish button are where
// today's page has them. The built-in profile publishes there without an edit, the publication is
// confirmed at today's first page, and the address that worked is the one opened next. A platform whose
// add-video address leads elsewhere is said to have moved, with the address the page landed on.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "accounts/account_files.h"
#include "browser/cdp_browser_driver.h"
#include "form/control_names.h"
#include "form/form_model.h"
#include "headless_browser.h"
#include "local_http_server.h"
#include "publish/login_setup.h"
#include "publish/platform_profile.h"
#include "publish/publish_session.h"
#include "run/account_turn.h"
#include "run/run_board.h"
#include "run/turn_timing.h"
#include "temp_dir.h"

namespace vidrella::publish {
namespace {

using namespace std::chrono_literals;

// Today's add-video page: a subtitle input before the video's own, the nickname in ".user-info .name",
// and a publish button that leads to today's first page. The page shows which input got a file.
constexpr const char* kTodaysAddVideoPage = R"(<!doctype html><html><head><meta charset=utf-8></head><body>
<div class="user-info"><span class="name">今日号</span></div>
<p>拖拽视频到此处 今日剩余 <strong>3</strong></p>
<input type="file" name="subtitle">
<input class="chunkUploader-input" type="file" name="video">
<input type="file" name="cover">
<input class="titleErrorInput" placeholder="请输入标题（5-72字）">
<div class="cover-button"><div class="upload-file">上传封面</div></div>
<textarea class="abstract-main-textarea" placeholder="请输入视频描述"></textarea>
<ul><li class="publish-report-btn positive-button active" style="width:80px;height:30px">发布</li></ul>
<span id="got"></span>
<script>
  for (const input of document.querySelectorAll('input[type=file]'))
    input.addEventListener('change', () => { document.querySelector('#got').textContent += input.name + ' '; });
  document.querySelector('li').addEventListener('click', () =>
    history.pushState({}, '', '/mpfe/v4/contentManagement/first/page'));
</script></body></html>)";

class KnownAddressesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(vidrella::testing::kChromium)) GTEST_SKIP() << "no Chromium on this machine";
    httplib::Server& server = server_.server();
    server.Get("/mpfe/v3/main/news/addvideo", [this](const httplib::Request&, httplib::Response& res) {
      ++oldAddressHits_;
      res.set_redirect("/mpfe/v4/contentManagement/news/addvideo");
    });
    server.Get("/mpfe/v4/contentManagement/news/addvideo",
               [](const httplib::Request&, httplib::Response& res) {
                 res.set_content(kTodaysAddVideoPage, "text/html");
               });
    server.Get("/mpfe/v4/contentManagement/first/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("first page", "text/html");
    });
    // A platform that sends both of its add-video addresses to a page the program does not know.
    for (const char* path :
         {"/moved/mpfe/v3/main/news/addvideo", "/moved/mpfe/v4/contentManagement/news/addvideo"})
      server.Get(path, [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/moved/news/home");
      });
    server.Get("/moved/news/home", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>新版创作平台 <strong>9</strong></body></html>", "text/html");
    });
    ASSERT_GT(server_.start(), 0);
    ASSERT_TRUE(driver_.initBrowser(vidrella::testing::kChromium, nullptr));
    driver_.setWorkDirectory(dir_.path());
    accounts::AccountFiles(dir_.path()).create({"自动获取", dir_.file("m"), "101"});
    form_.setCell(form_.addRow(), form::columns::kAccountId, "101");
  }
  void TearDown() override { driver_.closeAllBrowsers(); }

  // The built-in profile on the platform at `base`, with the login setup and the session over it.
  struct Publishing {
    Publishing(KnownAddressesTest& test, const std::string& base)
        : platform(platformAddress(profile, base)),
          login({test.driver_, test.clock_, test.dir_.path(), platform, {1280, 800}, nullptr, profile}),
          session({test.form_, test.driver_, test.clock_, login, platform, test.dir_.path(), profile}) {}
    PlatformProfile profile;
    PlatformAddress platform;
    LoginSetup login;
    PublishSession session;
  };

  run::PublishOutcome publish(PublishSession& session, run::AccountTurn& turn, const std::string& name) {
    std::string video = dir_.write("m/" + name + ".mp4", "video");
    dir_.write("m/" + name + ".jpg", "jpeg");
    run::RunBoard board(form_, nullptr);
    run::GiveUpCheck giveUp(turn, driver_, {});
    run::Attempt attempt{turn, video, [&giveUp] { return giveUp(); }, {}};
    return session.publish(attempt, board);
  }

  std::string nicknameOnFile() const {
    return accounts::AccountFiles::readForList({dir_.file("data/list/101.json"), "101"}).nickname;
  }

  vidrella::testing::TempDir dir_;
  vidrella::testing::LocalHttpServer server_;
  browser::CdpBrowserDriver driver_{vidrella::testing::headlessConfig()};
  RealClock clock_{0.05};
  form::FormModel form_;
  std::atomic<int> oldAddressHits_{0};
};

TEST_F(KnownAddressesTest, TodaysPlatformPublishesWithTheBuiltInProfileAndKeepsTheAddressThatWorked) {
  Publishing on(*this, server_.url(""));
  run::AccountTurn turn("101", 1, 0);

  run::PublishOutcome first = publish(on.session, turn, "day1");
  ASSERT_TRUE(first.published) << run::reasonText(first.reason) << " @ " << first.step << ": "
                               << first.detail;
  EXPECT_EQ(nicknameOnFile(), "今日号");
  EXPECT_EQ(oldAddressHits_, 1) << "the launch went to the first known address and was redirected";

  // The page is on today's first page now; the next publication goes straight to today's address.
  int page = turn.page();
  run::PublishOutcome second = publish(on.session, turn, "day2");
  ASSERT_TRUE(second.published) << run::reasonText(second.reason) << ": " << second.detail;
  EXPECT_EQ(turn.page(), page) << "the same browser";
  EXPECT_EQ(oldAddressHits_, 1);
  EXPECT_EQ(on.platform.addVideoPage(), server_.url("/mpfe/v4/contentManagement/news/addvideo"));
  // After publishing, the page is sent to the first page that confirmed it.
  driver_.waitPageLoaded(page);
  EXPECT_EQ(pagePath(driver_.getPageUrl(page).value()), "/mpfe/v4/contentManagement/first/page");
}

TEST_F(KnownAddressesTest, TheVideoGoesToTheInputTodaysPageNamesForIt) {
  Publishing on(*this, server_.url(""));
  OpenedBrowser opened = on.login.openAccountBrowser("101", {}, {});
  ASSERT_GT(opened.page, 0);
  EXPECT_EQ(opened.nickname, "今日号");
  ASSERT_TRUE(on.session.startUpload(opened.page, dir_.write("m/day1.mp4", "video"), {}));
  EXPECT_EQ(driver_.getElementText(opened.page, "#got").value(), "video") << "not the subtitle's input";
}

TEST_F(KnownAddressesTest, AnAddVideoAddressThatLeadsElsewhereIsAPlatformThatMoved) {
  Publishing on(*this, server_.url("/moved"));
  run::AccountTurn turn("101", 1, 0);
  run::PublishOutcome outcome = publish(on.session, turn, "day1");
  EXPECT_EQ(run::reasonKey(outcome.reason), run::reasonKey(run::FailureReason::PlatformMoved));
  EXPECT_EQ(outcome.step, "startUpload");
  EXPECT_EQ(outcome.detail, server_.url("/moved/news/home"));
  ASSERT_GT(turn.page(), 0);
  EXPECT_EQ(driver_.getPageUrl(turn.page()).value(), server_.url("/moved/news/home"))
      << "the page stays where it landed, for the evidence";
  EXPECT_EQ(nicknameOnFile(), "自动获取");
}

}  // namespace
}  // namespace vidrella::publish
