// An account's browser through its proxy, on real loopback proxies: the credentials answer the proxy's
// challenge over DevTools and never appear on the command line; wrong ones give the reason once, never
// a loop of challenges; a SOCKS5 proxy is asked for host names, so the operator's own line resolves none.
#include <gtest/gtest.h>

#include <thread>

#include "browser/cdp_browser_driver.h"
#include "common/file_util.h"
#include "eventually.h"
#include "headless_browser.h"
#include "local_http_server.h"
#include "temp_dir.h"
#include "test_proxies.h"

namespace vidrella::browser {
namespace {

using namespace std::chrono_literals;

class ProxyBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!doctype html><title>ok</title><p id=m>through</p><img src=/pixel>",
                           "text/html; charset=utf-8");
    });
    site.server().Get("/pixel", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("GIF89a", "image/gif");
    });
    ASSERT_GT(site.start(), 0);
    ASSERT_TRUE(driver.initBrowser(testing::kChromium, {}).value());
  }
  void TearDown() override { (void)driver.closeAllBrowsers(); }

  int launch(const std::string& url, ProxySetting proxy) {
    LaunchOptions options{profile.file("p"), "", ""};
    options.proxy = std::move(proxy);
    DriverResult<int> id = driver.launchBrowser(url, options);
    EXPECT_GT(id.value(), 0) << id.reason();
    return id.value() > 0 ? driver.listPagesOf(id.value()).front() : 0;
  }

  testing::TempDir profile;
  testing::LocalHttpServer site;
  CdpBrowserDriver driver{testing::headlessConfig()};
};

TEST_F(ProxyBrowserTest, TheProxysChallengeIsAnsweredOverDevToolsAndThePasswordStaysOffTheCommandLine) {
  testing::LoopbackHttpProxy proxy("account-7", "pa:ss@word");
  ASSERT_GT(proxy.start(), 0);
  int page = launch(site.url("/page"), {proxy.serverSwitchValue(), "account-7", "pa:ss@word", true});
  ASSERT_GT(page, 0);
  EXPECT_TRUE(testing::eventually([&] { return driver.getElementText(page, "#m").value() == "through"; }));
  EXPECT_EQ(driver.proxyRefusal(page), "");
  std::vector<testing::ProxiedRequest> log = proxy.log();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(
      std::any_of(log.begin(), log.end(), [](const auto& r) { return r.path == "/page" && r.authorised; }));
  long pid = driver.browserProcessId(1);  // the test's only browser
  std::string commandLine = files::readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  EXPECT_NE(commandLine.find("--proxy-server=" + proxy.serverSwitchValue()), std::string::npos);
  EXPECT_EQ(commandLine.find("pa:ss@word"), std::string::npos);
  EXPECT_EQ(commandLine.find("account-7"), std::string::npos);
}

TEST_F(ProxyBrowserTest, WrongCredentialsGiveTheReasonOnceAndNoLoopOfChallenges) {
  testing::LoopbackHttpProxy proxy("account-7", "right");
  ASSERT_GT(proxy.start(), 0);
  int page = launch(site.url("/page"), {proxy.serverSwitchValue(), "account-7", "wrong", true});
  ASSERT_GT(page, 0);
  EXPECT_TRUE(testing::eventually([&] { return driver.proxyRefusal(page) == kProxyAuthFailed; }));
  // The page's request went once without and once with the credentials; Chromium's own background
  // requests, which no page makes, are the proxy's to refuse and none of ours.
  auto pageRequests = [&] {
    std::vector<testing::ProxiedRequest> log = proxy.log();
    return std::count_if(log.begin(), log.end(), [](const auto& r) { return r.path == "/page"; });
  };
  EXPECT_EQ(pageRequests(), 2);
  std::this_thread::sleep_for(3s);  // a loop would keep asking meanwhile
  EXPECT_EQ(pageRequests(), 2);
  EXPECT_EQ(driver.getElementText(page, "#m").value(), "");
}

TEST_F(ProxyBrowserTest, ASocks5ProxyIsAskedForTheHostName) {
  testing::LoopbackSocks5Proxy proxy;
  ASSERT_GT(proxy.start(), 0);
  std::string url = "http://localhost:" + std::to_string(site.port()) + "/page";
  int page = launch(url, {proxy.serverSwitchValue(), "", "", true});
  ASSERT_GT(page, 0);
  EXPECT_TRUE(testing::eventually([&] { return driver.getElementText(page, "#m").value() == "through"; }));
  std::vector<testing::Socks5Request> log = proxy.log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& r) {
    return r.type == testing::Socks5Request::AddressType::kDomain && r.host == "localhost";
  }));
}

}  // namespace
}  // namespace vidrella::browser
