// The account health check in a real headless Chromium against the practice platform: a ready account,
// a logged-out one, one whose quota is used up and one without material.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser/cdp_browser_driver.h"
#include "form/control_names.h"
#include "form/form_model.h"
#include "headless_browser.h"
#include "practice/practice_server.h"
#include "publish/health_check.h"
#include "publish/login_setup.h"
#include "temp_dir.h"

namespace vidrella::publish {
namespace {

namespace columns = form::columns;

// The tests run a real browser against a server in the same process. A skipped SetUp leaves
// server_, login_ and check_ null; gtest then does not run the test body, so nothing dereferences
// them.
class HealthCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(vidrella::testing::kChromium)) GTEST_SKIP() << "no Chromium on this machine";
    options_.autoLogin = true;
    server_ = std::make_unique<practice::PracticeServer>(dir_.file("run/practice"), options_);
    // The server has to be running before the parts below take its baseUrl(), and login_ has to
    // exist before check_, which is given *login_.
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(driver_.initBrowser(vidrella::testing::kChromium, nullptr).value());
    login_ = std::make_unique<LoginSetup>(
        LoginSetupParts{driver_, clock_, dir_.file("run"), PlatformAddress{server_->baseUrl()}, {}, {}});
    check_ = std::make_unique<HealthCheck>(
        HealthCheckParts{form_, driver_, *login_, dir_.file("run"), {}, PlatformAddress{server_->baseUrl()}});
  }

  // Adds a form row for the account and makes its folder, "m" plus the id. Videos are named
  // v1.mp4, v2.mp4 and so on, and a cover shares its video's name with .jpg; with covers false the
  // videos stay without one. With videos 0 the folder exists but is empty, which is the case of an
  // account without material.
  std::string account(const std::string& id, int videos, bool covers = true) {
    int row = form_.addRow();
    form_.setCell(row, columns::kAccountId, id);
    std::string folder = dir_.file("m" + id);
    std::filesystem::create_directories(folder);
    form_.setCell(row, columns::kMaterialFolder, folder);
    for (int v = 1; v <= videos; ++v) {
      dir_.write("m" + id + "/v" + std::to_string(v) + ".mp4", "video");
      if (covers) dir_.write("m" + id + "/v" + std::to_string(v) + ".jpg", "jpeg");
    }
    return folder;
  }

  // Takes the folder from the account's row in the form, so account() has to have added that row
  // first.
  AccountHealth checkOne(const std::string& id) {
    return check_->check(id, form_.cell(form_.findRow(columns::kAccountId, id), columns::kMaterialFolder),
                         {});
  }

  vidrella::testing::TempDir dir_;
  form::FormModel form_;
  RealClock clock_{0.2};
  practice::PracticeOptions options_;
  std::unique_ptr<practice::PracticeServer> server_;
  browser::CdpBrowserDriver driver_{vidrella::testing::headlessConfig()};
  std::unique_ptr<LoginSetup> login_;
  std::unique_ptr<HealthCheck> check_;
};

TEST_F(HealthCheckTest, TellsReadyLoggedOutQuotaUsedAndNoMaterialApart) {
  // Rows stand in the order of these calls: 101 is row 0, the row whose nickname cell is read
  // below.
  account("101", 2);
  account("102", 2);
  account("103", 2);
  account("104", 0);
  account("105", 2, false);

  AccountHealth ready = checkOne("101");
  EXPECT_TRUE(ready.canPublish()) << healthText(ready) << " " << ready.failure;
  EXPECT_EQ(healthText(ready), "可以发布");
  EXPECT_FALSE(ready.nickname.empty());
  EXPECT_EQ(form_.cell(0, columns::kNickname), ready.nickname);

  AccountHealth noMaterial = checkOne("104");
  EXPECT_EQ(healthText(noMaterial), "没有素材");
  AccountHealth noCovers = checkOne("105");
  EXPECT_EQ(healthText(noCovers), "缺少封面 2 个");

  // Account 102 has not been checked before this point, so with auto-login off its first visit
  // finds no login.
  options_.autoLogin = false;
  server_->setOptions(options_);
  AccountHealth loggedOut = checkOne("102");
  EXPECT_EQ(healthText(loggedOut), "未登录");
  EXPECT_FALSE(loggedOut.canPublish());

  // Auto-login comes back on together with the quota of 0. Left off, the check would report the
  // missing login again, as it did for 102.
  options_.autoLogin = true;
  options_.dailyQuota = 0;
  server_->setOptions(options_);
  AccountHealth quotaUsed = checkOne("103");
  EXPECT_EQ(healthText(quotaUsed), "今日额度已用完");

  EXPECT_TRUE(driver_.listPages().empty()) << "every browser is closed after its check";
}

// The browser's error page shows the unreachable host in a "strong" of its own: never read as a quota.
TEST_F(HealthCheckTest, APlatformThatCannotBeReachedIsSaidSoAndNothingIsReadFromTheErrorPage) {
  account("101", 1);
  // Stopped after SetUp, so login_ and check_ keep an address that was valid when they were built.
  server_->stop();
  AccountHealth down = checkOne("101");
  EXPECT_EQ(healthText(down), "平台页面未能打开");
  EXPECT_EQ(down.quota, 0);
  EXPECT_FALSE(down.canPublish());
  EXPECT_NE(down.otherPage.find("127.0.0.1"), std::string::npos) << down.otherPage;
}

TEST_F(HealthCheckTest, CheckAllWritesEachRowsStatusAndRunsSeveralAtOnce) {
  account("101", 1);
  account("102", 1);
  account("103", 0);
  std::vector<AccountHealth> results = check_->checkAll(2, {});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(form_.cell(0, columns::kStatus), "可以发布");
  EXPECT_EQ(form_.cell(1, columns::kStatus), "可以发布");
  EXPECT_EQ(form_.cell(2, columns::kStatus), "没有素材");
  // Account 103, the one without material, is what puts a false into the JSON.
  EXPECT_NE(healthJson(results, "t").find("\"canPublish\": false"), std::string::npos);
}

}  // namespace
}  // namespace vidrella::publish
