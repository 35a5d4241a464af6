// The accounts' browsers as the remote console uses them, over the run's services with the scripted
// browser: 登录此账号 and its refusals, which browser a live view shows (the account's own, never another
// account's), the status once a person's login is read, and the next run publishing on that account
// after the login's browser made room on its profile.

#include "app/account_browsers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "accounts/account_files.h"
#include "app/run_services.h"
#include "eventually.h"
#include "run/run_controls.h"
#include "scripted_browser_driver.h"
#include "temp_dir.h"

namespace vidrella::app {
namespace {

using vidrella::testing::eventually;

const std::string kBase = "http://127.0.0.1:8000";
const std::string kLoginPage = kBase + "/login?next=addvideo";
const std::string kAddVideo = kBase + "/mpfe/v3/main/news/addvideo";

class AccountBrowsersTest : public ::testing::Test {
 protected:
  AccountBrowsersTest() {
    for (std::string id : {"101", "102"}) {
      accounts::AccountFiles(dir_.path()).create({"自动获取", dir_.file("m" + id), id});
      int row = model_.addRow();
      model_.setCell(row, run::columns::kNickname, "自动获取");
      model_.setCell(row, run::columns::kMaterialFolder, dir_.file("m" + id));
      model_.setCell(row, run::columns::kAccountId, id);
      model_.setCell(row, run::columns::kStatus, "未登录");
    }
    model_.setChecked(run::controls::kLoop, false);
    driver_.script("getElementText", publish::PlatformProfile{}.loginForm.front(), {"!element not found"});
    driver_.script("getElementText", ".user-name", {""});
    driver_.script("getPageUrl", {kLoginPage});
  }

  std::string cell(const std::string& id, int column) const {
    return model_.cellOfRow(run::columns::kAccountId, id, column).value_or("?");
  }

  // The person logged in: the platform shows its add-video page, ready for a file.
  void loggedInByAPerson() {
    driver_.script("getPageUrl", {kAddVideo});
    driver_.script("getPageHtml", {"<div>拖拽视频到此处</div>"});
    driver_.script("getElementText", ".user-name", {"灰鹭"});
    driver_.script("getElementText", "strong", {" 3 "});
    driver_.script("getElementText", ".percent", {"文件处理中..."});
  }

  // 登录此账号 for the account, until its setup has opened the browser and looked at the page.
  void openForLogin(const std::string& id) {
    ASSERT_EQ(browsers_.openForLogin(id), "");
    ASSERT_TRUE(eventually(
        [&] {
          for (const auto& call : driver_.callsOf("showStatusText"))
            if (call.args.front() == publish::kLoadedStatus) return true;
          return false;
        },
        std::chrono::minutes(2)));
  }

  struct OpenedView {
    int page = 0;
    std::function<bool()> viewOnly;
  };

  vidrella::testing::TempDir dir_;
  form::FormModel model_;
  browser::ScriptedBrowserDriver driver_;
  RunServices services_{{model_, driver_, dir_.path(), 0.05, publish::PlatformAddress{kBase},
                         publish::ScreenSize{}, nullptr, [](std::string_view) {}}};
  std::mutex viewsMutex_;
  std::vector<OpenedView> views_;
  AccountBrowsers browsers_{services_,
                            [this](browser::BrowserDriver&, int page, std::function<bool()> viewOnly,
                                   std::string& why) -> std::shared_ptr<browser::LiveView> {
                              std::lock_guard lock(viewsMutex_);
                              views_.push_back({page, std::move(viewOnly)});
                              why = "no picture in this test";
                              return nullptr;
                            }};
};

TEST_F(AccountBrowsersTest, LoginIsRefusedForAnAccountNotInTheListOrWithAFileThatCannotBeRead) {
  dir_.write("data/list/102.json", "not json");
  EXPECT_EQ(browsers_.openForLogin("999"), std::string(kNoSuchAccount) + "999");
  EXPECT_EQ(browsers_.openForLogin(""), std::string(kNoSuchAccount));
  EXPECT_TRUE(browsers_.openForLogin("102").starts_with(accounts::kUnreadableAccountFile));
  EXPECT_TRUE(driver_.callsOf("launchBrowser").empty());
}

// The login's browser is the account's own: its live view shows that browser's newest page, never
// another account's, and once the person's login shows on the add-video page the list says so.
TEST_F(AccountBrowsersTest, ALoginDoneInTheOpenedBrowserIsReadAndShown) {
  EXPECT_FALSE(browsers_.holdsBrowser("101"));
  openForLogin("101");
  ASSERT_TRUE(browsers_.holdsBrowser("101"));
  auto launches = driver_.callsOf("launchBrowser");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].args[1], dir_.file("huancun/tavro101"));
  EXPECT_FALSE(browsers_.holdsBrowser("102"));

  std::string why;
  EXPECT_EQ(browsers_.openLiveView("102", why), nullptr);
  EXPECT_EQ(why, kNoBrowserOpen);
  why.clear();
  EXPECT_EQ(browsers_.openLiveView("101", why), nullptr);
  EXPECT_EQ(why, "no picture in this test");
  {
    std::lock_guard lock(viewsMutex_);
    ASSERT_EQ(views_.size(), 1u);
    EXPECT_EQ(views_[0].page, driver_.listPagesOf(1).back());
    EXPECT_FALSE(views_[0].viewOnly());
  }
  EXPECT_FALSE(browsers_.viewOnly("101"));
  EXPECT_EQ(cell("101", run::columns::kStatus), "未登录");

  loggedInByAPerson();
  EXPECT_TRUE(eventually([&] { return cell("101", run::columns::kStatus) == kLoggedInStatus; },
                         std::chrono::minutes(2)));
  EXPECT_EQ(cell("101", run::columns::kNickname), "灰鹭");
  EXPECT_EQ(accounts::AccountFiles::readForList({dir_.file("data/list/101.json"), "101"}).nickname, "灰鹭");
  EXPECT_EQ(cell("102", run::columns::kStatus), "未登录");
}

// The next run's turn needs the profile the login's browser is on: that browser goes first, the turn
// publishes in a browser of its own, and while it does the account's page is view-only and no login
// can be opened on it.
TEST_F(AccountBrowsersTest, TheNextRunPublishesAfterTheLoginsBrowserMadeRoom) {
  std::string video = dir_.write("m101/day1.mp4", "video");
  dir_.write("m101/day1.jpg", "jpeg");
  openForLogin("101");
  ASSERT_TRUE(browsers_.holdsBrowser("101"));
  const int loginPage = driver_.listPagesOf(1).back();
  loggedInByAPerson();
  ASSERT_TRUE(
      eventually([&] { return cell("101", run::columns::kNickname) == "灰鹭"; }, std::chrono::minutes(2)));

  const std::string profile = dir_.file("huancun/tavro101");
  std::atomic<bool> viewOnlyWhilePublishing{false};
  std::mutex refusalMutex;
  std::string refusalWhilePublishing;
  driver_.onCall([&](const browser::ScriptedBrowserDriver::Call& call) {
    if (call.operation == "isProfileInUse")
      driver_.script("isProfileInUse", {driver_.browsersOn(call.args.front()).empty() ? "0" : "1"});
    if (call.operation == "clickElement" && call.args.front() == ".positive-button.active")
      driver_.script("getPageUrl", {kBase + "/mpfe/v3/main/first/page"});
    if (call.operation == "setUploadFile" && call.args.front() == video) {
      viewOnlyWhilePublishing = browsers_.viewOnly("101");
      std::lock_guard lock(refusalMutex);
      refusalWhilePublishing = browsers_.openForLogin("101");
    }
  });
  services_.controller().toggle();
  ASSERT_TRUE(eventually([&] { return !services_.controller().running(); }, std::chrono::minutes(3)));
  services_.controller().waitForWorker();

  EXPECT_EQ(services_.journal().figuresOf("101").published, 1);
  EXPECT_TRUE(viewOnlyWhilePublishing);
  {
    std::lock_guard lock(refusalMutex);
    EXPECT_EQ(refusalWhilePublishing, kAccountPublishing);
  }
  EXPECT_FALSE(driver_.isPageAlive(loginPage)) << "the login's browser made room on the profile";
  auto launches = driver_.callsOf("launchBrowser");
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].args[1], profile);
  EXPECT_FALSE(browsers_.viewOnly("101"));
}

// Two viewers of one account's page share one view: a second screencast on the page would take the
// first's frames, and the first viewer's end would stop the second's picture.
TEST_F(AccountBrowsersTest, ViewersOfOnePageShareOneView) {
  AccountBrowsers pictured(services_, startedLiveView);
  openForLogin("101");
  std::string why;
  std::shared_ptr<browser::LiveView> first = pictured.openLiveView("101", why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_EQ(pictured.openLiveView("101", why), first);
  EXPECT_EQ(driver_.callsOf("startScreencast").size(), 1u);

  first.reset();
  EXPECT_NE(pictured.openLiveView("101", why), nullptr) << "a view nobody holds is started anew";
  EXPECT_EQ(driver_.callsOf("startScreencast").size(), 2u);
}

}  // namespace
}  // namespace vidrella::app
