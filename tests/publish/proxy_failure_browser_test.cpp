// An account behind a broken proxy, on a real headless Chromium and real loopback proxies, in virtual
// time: a proxy that never answers, one that drops the connection and one that asks for credentials the
// account has not are told as the proxy's failure by a run's attempt and by the health check, never as
// a lost login (which would send the operator to log in again) or a changed page. A proxy that works
// still lets a real logout through.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "accounts/account_files.h"
#include "first_attempt.h"
#include "form/form_model.h"
#include "headless_browser.h"
#include "local_http_server.h"
#include "publish/health_check.h"
#include "publish/login_setup.h"
#include "publish/page_diagnosis.h"
#include "publish/publish_session.h"
#include "settled_time.h"
#include "temp_dir.h"
#include "test_proxies.h"
#include "virtual_clock.h"

namespace vidrella::publish {
namespace {

using namespace std::chrono_literals;
using vidrella::testing::LoopbackHttpProxy;
using vidrella::testing::ProxyFault;

// The add-video page of an account that is logged out: the platform's login form in its place.
constexpr const char* kLoginInPlace =
    "<html><body><form method=post action=/signin><input type=password></form></body></html>";

// A load that never finishes, and a reading of a page that still waits for its document, end after
// these in the test's browser rather than after the usual half minute and quarter minute.
browser::CdpDriverConfig quickConfig() {
  browser::CdpDriverConfig config = vidrella::testing::headlessConfig();
  config.timeouts.load = 3s;
  config.timeouts.call = 5s;
  return config;
}

class ProxyFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(vidrella::testing::kChromium)) GTEST_SKIP() << "no Chromium on this machine";
    server_.server().Get("/mpfe/v3/main/news/addvideo", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kLoginInPlace, "text/html");
    });
    ASSERT_GT(server_.start(), 0);
    ASSERT_TRUE(driver_.initBrowser(vidrella::testing::kChromium, nullptr).value());
    profile_.pageTries = 2;
  }
  void TearDown() override { (void)driver_.closeAllBrowsers(); }

  browser::CdpBrowserDriver driver_{quickConfig()};
  vidrella::testing::LocalHttpServer server_;
  VirtualClock clock_;
  vidrella::testing::SettledTime settled_{clock_, 100ms};
  form::FormModel form_;
  PlatformProfile profile_;
};

TEST_F(ProxyFailureTest, ABrokenProxyIsToldAsTheProxysFailureNeverAsALostLogin) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<LoopbackHttpProxy>()> proxy;
    run::FailureReason reason;
    std::string detail;  // before " at <add-video address>", "" for none
    std::string healthText;
  };
  auto broken = [](ProxyFault fault) {
    return [fault] { return std::make_unique<LoopbackHttpProxy>(fault); };
  };
  const Case cases[] = {
      {"never answers", broken(ProxyFault::kNeverAnswers), run::FailureReason::ProxyUnavailable,
       std::string(kPageNeverCame), "代理不可用：" + std::string(kPageNeverCame)},
      {"drops the connection", broken(ProxyFault::kDropsConnections), run::FailureReason::ProxyUnavailable,
       "ERR_CONNECTION_RESET", "代理不可用：ERR_CONNECTION_RESET"},
      {"asks for credentials", [] { return std::make_unique<LoopbackHttpProxy>("user", "secret"); },
       run::FailureReason::ProxyCredentialsNeeded, "", "代理需要用户名和密码"},
      {"works", [] { return std::make_unique<LoopbackHttpProxy>(); }, run::FailureReason::NotLoggedIn,
       "login page", "未登录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LoopbackHttpProxy> proxy = c.proxy();
    ASSERT_GT(proxy->start(), 0);
    vidrella::testing::TempDir dir;
    accounts::AccountFiles(dir.path())
        .create({"自动获取", dir.file("m"), "101", "http://" + proxy->address()});
    std::string video = dir.write("m/day1.mp4", "video");
    driver_.setWorkDirectory(dir.path());
    PlatformAddress platform{server_.url("")};
    LoginSetup login({driver_, clock_, dir.path(), platform, {1280, 800}, nullptr, profile_});
    PublishSession session({form_, driver_, clock_, login, platform, dir.path(), profile_});
    std::string at = (c.detail.empty() ? "" : c.detail + " ") + "at " + platform.addVideoPage();

    run::PublishOutcome outcome = testing::firstAttempt(session, driver_, form_, "101", video);
    EXPECT_EQ(run::reasonKey(outcome.reason), run::reasonKey(c.reason)) << outcome.detail;
    EXPECT_EQ(outcome.detail, at);
    EXPECT_EQ(outcome.step, "startUpload");
    (void)driver_.closeAllBrowsers();

    HealthCheck check({form_, driver_, login, dir.path(), profile_, platform});
    AccountHealth health = check.check("101", dir.file("m"), {});
    EXPECT_EQ(healthText(health), c.healthText) << health.otherPage << health.failure;
    EXPECT_FALSE(health.canPublish());
    // Only the platform's own page without a login sends the operator the logged-out message.
    EXPECT_EQ(health.loggedOut(), c.reason == run::FailureReason::NotLoggedIn);
    (void)driver_.closeAllBrowsers();
  }
}

}  // namespace
}  // namespace vidrella::publish
