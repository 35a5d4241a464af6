// The DevTools protocol over the WebSocket pipe against a real headless Chromium that listens on a
// loopback port of its choosing.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "browser/browser_process.h"
#include "browser/cdp_connection.h"
#include "browser/websocket_pipe.h"
#include "common/file_util.h"
#include "eventually.h"
#include "headless_browser.h"
#include "temp_dir.h"

namespace vidrella::browser {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Bounds only a hang. The same two minutes (120000 ms) limit the connect, each command and the
// wait for the connection to close.
constexpr auto kPatience = std::chrono::milliseconds(std::chrono::minutes(2));

// GoogleTest builds this fixture anew for each test, so each one gets its own browser and profile.
// Members are destroyed in reverse order, which keeps the profile directory in place until the
// browser object that uses it is gone.
class WebSocketChromiumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> arguments = {
        "--headless",    "--remote-debugging-port=0", "--user-data-dir=" + profile_.path(), "--no-first-run",
        "--disable-gpu", "--disable-dev-shm-usage"};
    // Chromium on Linux refuses to start as root while its sandbox is on.
    if (runningAsAdministrator()) arguments.push_back("--no-sandbox");
    arguments.push_back("about:blank");
    std::string error;
    browser_ = startBrowserProcess(testing::kChromium, arguments, error);
    ASSERT_TRUE(browser_) << error;
    // The browser writes its port and the browser target's path once it listens.
    std::string port, path;
    ASSERT_TRUE(testing::eventually([&] {
      auto written = files::readFile(profile_.file("DevToolsActivePort"));
      if (!written) return false;
      std::istringstream lines(*written);
      return std::getline(lines, port) && std::getline(lines, path) && !path.empty();
    }));
    url_ = "ws://127.0.0.1:" + port + path;
  }

  // Runs even when SetUp stopped at a failed assertion, so either pointer may still be null.
  void TearDown() override {
    if (connection_) connection_->close();
    if (browser_) browser_->kill();
  }

  // Returns null when the connect fails. ASSERT_TRUE cannot be used in a function that returns a
  // value, so the caller has to check the result. The connection is kept in the fixture, where
  // TearDown can close it.
  std::shared_ptr<CdpSession> connectRoot() {
    std::string error;
    auto pipe = connectWebSocket(url_, {}, kPatience, {}, error);
    EXPECT_TRUE(pipe) << error;
    if (!pipe) return nullptr;
    connection_ = std::make_shared<CdpConnection>(std::move(pipe));
    connection_->start([] {});
    return connection_->rootSession();
  }

  testing::TempDir profile_;
  std::unique_ptr<BrowserHost> browser_;
  std::string url_;
  std::shared_ptr<CdpConnection> connection_;
};

TEST_F(WebSocketChromiumTest, BrowserCommandsAndALargeReplyArriveWhole) {
  auto root = connectRoot();
  ASSERT_TRUE(root);
  CdpResult version = root->call("Browser.getVersion", json::object(), kPatience);
  ASSERT_TRUE(version.ok()) << version.message();
  EXPECT_NE(memberOr<std::string>(version.value(), "product", "").find("Chrome"), std::string::npos);

  CdpResult created = root->call("Target.createTarget", {{"url", "about:blank"}}, kPatience);
  ASSERT_TRUE(created.ok()) << created.message();
  std::string targetId = memberOr<std::string>(created.value(), "targetId", "");
  ASSERT_FALSE(targetId.empty());
  // With flatten set, the page's messages travel over this same WebSocket marked with their
  // session id, which is what addSession is given next.
  CdpResult attached =
      root->call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, kPatience);
  ASSERT_TRUE(attached.ok()) << attached.message();
  auto page = connection_->addSession(memberOr<std::string>(attached.value(), "sessionId", ""));

  constexpr std::size_t kLength = 12 << 20;  // far beyond a single frame's usual size
  // The browser builds the string itself, so the command stays short and only the reply is large.
  // The two brackets replace two of the 12582912 characters, and finding them at both ends shows
  // that neither end was lost.
  CdpResult evaluated =
      page->call("Runtime.evaluate",
                 {{"expression", "'<' + 'x'.repeat(" + std::to_string(kLength - 2) + ") + '>'"},
                  {"returnByValue", true}},
                 kPatience);
  ASSERT_TRUE(evaluated.ok()) << evaluated.message();
  std::string value = memberOr<std::string>(member(evaluated.value(), "result"), "value", "");
  ASSERT_EQ(value.size(), kLength);
  EXPECT_EQ(value.front(), '<');
  EXPECT_EQ(value.back(), '>');
}

TEST_F(WebSocketChromiumTest, BrowserThatEndsClosesTheConnection) {
  auto root = connectRoot();
  ASSERT_TRUE(root);
  // Nothing on this side closes the connection, so closed() can turn true only because the pipe
  // noticed that its peer went away.
  browser_->kill();
  EXPECT_TRUE(testing::eventually([&] { return connection_->closed(); }, kPatience));
  EXPECT_FALSE(root->call("Browser.getVersion", json::object(), kPatience).ok());
}

}  // namespace
}  // namespace vidrella::browser
