// The loopback proxies of the tests: a headless Chromium and the project's HTTP client going through
// them to a local server, the HTTP proxy's challenge, its tunnels and bodies, and a prompt stop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "browser/cdp_browser_driver.h"
#include "eventually.h"
#include "headless_browser.h"
#include "local_http_server.h"
#include "net/http_client.h"
#include "temp_dir.h"
#include "test_proxies.h"

namespace vidrella::testing {
namespace {

using namespace std::chrono_literals;

// These tests run real traffic through the loopback proxies and check both ends: what the client
// gets back and what the proxy's own log says about the request. Site stands behind the proxy as
// the target, while ProxiedBrowser, the project's HTTP client and RawConnection take turns as the
// client in front of it. In each test the site and proxy start first, because their ports go into
// the addresses and switches the client is given. The log is needed as a second witness, since a
// page that loads does not by itself show that it came through the proxy.
constexpr const char* kPage = "<html><head><title>through</title></head><body>proxied page</body></html>";

// A local server with a page, and a route that gives back the size of what was posted to it.
class Site {
 public:
  Site() {
    server_.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kPage, "text/html");
    });
    server_.server().Post("/upload", [](const httplib::Request& request, httplib::Response& response) {
      // The suffix tells a body that arrived intact from one of the right length with damaged
      // bytes: 6 MiB of 'v' answers "6291456 v", and one altered byte makes it "6291456 mixed". An
      // empty body answers "0 v", as all_of holds for an empty range.
      bool allFilled = std::all_of(request.body.begin(), request.body.end(), [](char c) { return c == 'v'; });
      response.set_content(std::to_string(request.body.size()) + (allFilled ? " v" : " mixed"), "text/plain");
    });
    // The routes are registered before the server starts, so no request can arrive ahead of them.
    port_ = server_.start();
  }
  int port() const { return port_; }
  // The host is a parameter because "localhost" makes the client deal with a name, where the
  // default is already an address.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  LocalHttpServer server_;
  int port_ = 0;
};

// A headless Chromium sent through `proxy`; loopback addresses are not exempt from it.
class ProxiedBrowser {
 public:
  explicit ProxiedBrowser(const std::string& proxy) : driver_(config(proxy)) {}

  // Launches on `url` and waits for the page's load; whether the load succeeded.
  bool load(const std::string& url) {
    if (!driver_.initBrowser(kChromium, {}).value()) return false;
    // The browser opens on a blank page so that there is a page to take hold of before the tested
    // address is requested; the navigation and its wait then both refer to that page.
    browser_ = driver_.launchBrowser("about:blank", {profile_.path(), "800,600", "1,1"}).value();
    if (browser_ == 0) return false;
    auto pages = driver_.listPagesOf(browser_);
    if (pages.empty()) return false;
    page_ = pages.front();
    return driver_.navigate(page_, url).value() && driver_.waitPageLoaded(page_).value();
  }
  // Reads the page that load() stored, so load() has to run first.
  std::string html() { return driver_.getPageHtml(page_).value(); }

 private:
  static browser::CdpDriverConfig config(const std::string& proxy) {
    browser::CdpDriverConfig config = headlessConfig();
    config.extraArguments.push_back("--proxy-server=" + proxy);
    // Chromium by default goes straight to loopback addresses even when a proxy is set. Without
    // this entry the local page would still load, but the proxy's log would stay empty.
    config.extraArguments.push_back("--proxy-bypass-list=<-loopback>");
    return config;
  }

  // Declared before the driver so that it is destroyed after it: the profile folder outlives the
  // driver that was launched on it.
  TempDir profile_;
  browser::CdpBrowserDriver driver_;
  int browser_ = 0;
  int page_ = 0;
};

bool hasRequest(const std::vector<ProxiedRequest>& log, const std::string& method, int port,
                const std::string& path, bool authorised) {
  return std::any_of(log.begin(), log.end(), [&](const ProxiedRequest& r) {
    return r.method == method && r.host == "127.0.0.1" && r.port == port && r.path == path &&
           r.authorised == authorised;
  });
}

// A plain TCP connection to a loopback port, for speaking to a proxy by hand.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed connection into a false result; otherwise SIGPIPE
    // could end the whole test program. A partial send also counts as failure.
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Reads until `marker` has arrived; what came, or "" at the end before it.
  std::string readUntil(const std::string& marker) {
    // The search covers everything gathered so far, so a marker split between two reads is still
    // found.
    while (received_.find(marker) == std::string::npos) {
      if (!readSome()) return "";
    }
    // Hands over all that was read, including bytes after the marker, and leaves the buffer empty
    // for the next answer.
    return std::exchange(received_, {});
  }
  // Whether the far end closed (everything until then is read and dropped).
  bool readsToEnd() {
    // Blocks for as long as the far end stays open, so the caller has to set the time limit.
    while (readSome()) {
    }
    return true;
  }

 private:
  bool readSome() {
    char piece[4096];
    ssize_t got = ::recv(fd_, piece, sizeof piece, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both count as the
    // end.
    if (got <= 0) return false;
    received_.append(piece, static_cast<size_t>(got));
    return true;
  }
  int fd_;
  bool connected_ = false;
  std::string received_;
};

TEST(TestProxiesTest, ChromiumLoadsALocalPageThroughTheHttpProxy) {
  Site site;
  LoopbackHttpProxy proxy;
  ASSERT_NE(proxy.start(), 0);
  ProxiedBrowser browser(proxy.serverSwitchValue());
  ASSERT_TRUE(browser.load(site.url("/")));
  EXPECT_NE(browser.html().find("proxied page"), std::string::npos);
  EXPECT_TRUE(hasRequest(proxy.log(), "GET", site.port(), "/", true));
  EXPECT_EQ(proxy.challenges(), 0);
}

TEST(TestProxiesTest, WithoutCredentialsTheAuthenticatingProxyAnswers407AndLogsTheRefusal) {
  Site site;
  LoopbackHttpProxy proxy("alice", "s3cret");
  ASSERT_NE(proxy.start(), 0);
  ProxiedBrowser browser(proxy.serverSwitchValue());
  browser.load(site.url("/"));  // fails or shows the proxy's answer: no credentials are given
  // Holds whether the browser shows an error page or the proxy's answer, since neither is the
  // site's page.
  EXPECT_EQ(browser.html().find("proxied page"), std::string::npos);
  EXPECT_TRUE(hasRequest(proxy.log(), "GET", site.port(), "/", false));
  EXPECT_FALSE(hasRequest(proxy.log(), "GET", site.port(), "/", true));
  EXPECT_GE(proxy.challenges(), 1);
}

TEST(TestProxiesTest, ChromiumThroughTheSocks5ProxyHasHostNamesResolvedByTheProxy) {
  Site site;
  LoopbackSocks5Proxy proxy;
  ASSERT_NE(proxy.start(), 0);
  ProxiedBrowser browser(proxy.serverSwitchValue());
  ASSERT_TRUE(browser.load(site.url("/", "localhost")));
  EXPECT_NE(browser.html().find("proxied page"), std::string::npos);
  auto log = proxy.log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const Socks5Request& r) {
    // An entry of the domain type shows that the browser passed the name on; had it resolved the
    // name itself, the proxy would have been given an address.
    return r.type == Socks5Request::AddressType::kDomain && r.host == "localhost" && r.port == site.port() &&
           r.connected;
  }));
}

TEST(TestProxiesTest, HttpClientPostsSeveralMegabytesWithTheRightCredentialsOnly) {
  Site site;
  LoopbackHttpProxy proxy("alice", "s3cret");
  ASSERT_NE(proxy.start(), 0);
  const std::string body(6 * 1024 * 1024, 'v');
  net::HttpClient client;
  struct Case {
    const char* password;
    const char* status;
    std::string answer;
  };
  for (const Case& c :
       {Case{"s3cret", "200", std::to_string(body.size()) + " v"}, Case{"wrong", "407", ""}}) {
    SCOPED_TRACE(c.password);
    std::string status;
    std::string answer =
        client.request(site.url("/upload"), net::kPost, {}, {}, nullptr,
                       "Content-Type: application/octet-stream", nullptr, false, {}, {}, proxy.address(),
                       "alice", c.password, 120, nullptr, &status, nullptr, true, true, body);
    // Only the three digits are compared, so a reason phrase after them does not matter.
    EXPECT_EQ(status.substr(0, 3), c.status) << status;
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, c.answer);
    }
  }
  EXPECT_TRUE(hasRequest(proxy.log(), "POST", site.port(), "/upload", true));
  EXPECT_TRUE(hasRequest(proxy.log(), "POST", site.port(), "/upload", false));
  EXPECT_GE(proxy.challenges(), 1);
}

TEST(TestProxiesTest, ConnectTunnelsToTheTargetAndKeepsAliveAfterAChallenge) {
  Site site;
  LoopbackHttpProxy proxy("alice", "s3cret");
  ASSERT_NE(proxy.start(), 0);
  RawConnection connection(proxy.port());
  ASSERT_TRUE(connection.connected());
  std::string target = "127.0.0.1:" + std::to_string(site.port());
  ASSERT_TRUE(connection.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
  // A status line ending in "Required\r\n" does not match this marker, so reading goes on past the
  // headers to the refusal's text.
  std::string refused = connection.readUntil("Required\n");
  EXPECT_NE(refused.find("407"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Proxy-Authenticate: Basic realm=\"test\""), std::string::npos) << refused;
  // The same connection, now with the credentials (base64 of "alice:s3cret").
  ASSERT_TRUE(connection.send("CONNECT " + target +
                              " HTTP/1.1\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n"));
  EXPECT_NE(connection.readUntil("\r\n\r\n").find("200"), std::string::npos);
  // Inside the tunnel the request is addressed to the site itself, with a plain path and no proxy
  // credentials.
  ASSERT_TRUE(connection.send("GET / HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
  EXPECT_NE(connection.readUntil("proxied page").find("HTTP/1.1 200"), std::string::npos);
  auto log = proxy.log();
  // Two entries for three requests: the refused and the accepted CONNECT. The GET sent through the
  // tunnel is not logged.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(hasRequest(log, "CONNECT", site.port(), "", false));
  EXPECT_TRUE(hasRequest(log, "CONNECT", site.port(), "", true));
  EXPECT_EQ(proxy.challenges(), 1);
}

TEST(TestProxiesTest, StopEndsOpenTunnelsAndIdleConnections) {
  Site site;
  LoopbackHttpProxy http;
  LoopbackSocks5Proxy socks;
  ASSERT_NE(http.start(), 0);
  ASSERT_NE(socks.start(), 0);
  RawConnection idle(http.port());
  RawConnection tunnel(http.port());
  RawConnection socksTunnel(socks.port());
  ASSERT_TRUE(idle.connected() && tunnel.connected() && socksTunnel.connected());
  std::string target = "127.0.0.1:" + std::to_string(site.port());
  ASSERT_TRUE(tunnel.send("CONNECT " + target + " HTTP/1.1\r\n\r\n"));
  EXPECT_NE(tunnel.readUntil("\r\n\r\n").find("200"), std::string::npos);
  // SOCKS5: no authentication, then CONNECT to 127.0.0.1:port.
  std::string request("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11);
  // The port goes high byte first: 8080 is 0x1F90, sent as 0x1F then 0x90. The explicit length 11
  // above keeps the zero bytes, which would otherwise end the string early.
  request += static_cast<char>(site.port() >> 8);
  request += static_cast<char>(site.port() & 0xFF);
  ASSERT_TRUE(socksTunnel.send(request));
  // The method chosen (none), then the CONNECT's success.
  const std::string granted("\x05\x00\x05\x00\x00\x01", 6);
  // readUntil accepts the marker anywhere, so the prefix check makes sure that the two replies
  // came first, with nothing ahead of them.
  EXPECT_EQ(socksTunnel.readUntil(granted).substr(0, 6), granted);

  // The stop, and the ends the clients see, are bounded only to show a hang.
  auto stopped = std::async(std::launch::async, [&] {
    http.stop();
    socks.stop();
  });
  ASSERT_EQ(stopped.wait_for(2min), std::future_status::ready);
  for (RawConnection* connection : {&idle, &tunnel, &socksTunnel}) {
    // One connection of each sort is checked: one that never sent a byte, an HTTP tunnel and a
    // SOCKS5 tunnel.
    auto ended = std::async(std::launch::async, [connection] { return connection->readsToEnd(); });
    ASSERT_EQ(ended.wait_for(2min), std::future_status::ready);
  }
  auto log = socks.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].type, Socks5Request::AddressType::kIpv4);
  EXPECT_EQ(log[0].host, "127.0.0.1");
  EXPECT_TRUE(log[0].connected);
}

}  // namespace
}  // namespace vidrella::testing
