// The WebSocket pipe against peers on loopback written with Beast here: the handshake, messages both
// ways from several threads, and every way a connection ends or fails to start.
#include "browser/websocket_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <future>
#include <set>
#include <stop_token>
#include <thread>

namespace vidrella::browser {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Request = http::request<http::string_body>;

// Bounds only a hang: a connect that should work gets all this on a slow, busy machine.
constexpr auto kPatience = std::chrono::milliseconds(std::chrono::minutes(2));

// A peer on loopback for one connection: `session` runs on the peer's own thread with the accepted
// socket, and may wait for `released` (the end of the test) to hold the connection open.
class LoopbackPeer {
 public:
  using Session = std::function<void(tcp::socket& socket, const std::shared_future<void>& released)>;

  explicit LoopbackPeer(Session session)
      : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)),
        port_(acceptor_.local_endpoint().port()) {
    thread_ = std::thread([this, session = std::move(session)] {
      tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || closing_) return;
      try {
        session(socket, released_);
      } catch (const std::exception&) {
        // the client went away; the test looks at what the client saw
      }
    });
  }

  ~LoopbackPeer() {
    closing_ = true;
    release_.set_value();
    // Wakes an accept that is still waiting.
    net::io_context io;
    tcp::socket wake(io);
    beast::error_code ignored;
    wake.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), ignored);
    thread_.join();
  }

  std::string url(const std::string& target = "/") const {
    return "ws://127.0.0.1:" + std::to_string(port_) + target;
  }
  unsigned short port() const { return port_; }

 private:
  net::io_context io_;
  tcp::acceptor acceptor_;
  unsigned short port_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

// Accepts the WebSocket handshake on `socket`; the request goes to `request` when given.
std::unique_ptr<websocket::stream<tcp::socket&>> acceptWebSocket(tcp::socket& socket,
                                                                 Request* request = nullptr) {
  beast::flat_buffer buffer;
  Request received;
  http::read(socket, buffer, received);
  auto ws = std::make_unique<websocket::stream<tcp::socket&>>(socket);
  ws->read_message_max(std::size_t{256} << 20);
  ws->accept(received);
  if (request) *request = std::move(received);
  return ws;
}

// Sends back every message until the connection ends.
void echo(tcp::socket& socket, const std::shared_future<void>&) {
  auto ws = acceptWebSocket(socket);
  beast::flat_buffer buffer;
  for (beast::error_code ec;;) {
    ws->read(buffer, ec);
    if (ec) return;
    ws->text(ws->got_text());
    ws->write(buffer.data(), ec);
    if (ec) return;
    buffer.consume(buffer.size());
  }
}

std::unique_ptr<MessagePipe> connect(const std::string& url, std::string& error,
                                     const WebSocketLimits& limits = {}) {
  return connectWebSocket(url, {}, kPatience, {}, error, limits);
}

TEST(WebSocketPipeTest, MessagesOfManySizesComeBackWhole) {
  LoopbackPeer peer(echo);
  std::string error;
  auto pipe = connect(peer.url(), error);
  ASSERT_TRUE(pipe) << error;
  std::string large(20 << 20, 'x');
  large.front() = '{';
  large.back() = '}';
  for (const std::string& message : {std::string("{\"id\":1}"), std::string(), large}) {
    ASSERT_TRUE(pipe->write(message));
    std::optional<std::string> back = pipe->read();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), message.size());
    EXPECT_TRUE(*back == message);
  }
}

// As the DevTools connection uses it: one thread reads while others write.
TEST(WebSocketPipeTest, WritersOnSeveralThreadsAndOneReader) {
  LoopbackPeer peer(echo);
  std::string error;
  auto pipe = connect(peer.url(), error);
  ASSERT_TRUE(pipe) << error;
  constexpr int kThreads = 4, kEach = 50;
  std::set<std::string> received;
  std::thread reader([&] {
    while (auto message = pipe->read()) {
      if (*message == "last") return;
      received.insert(*message);
    }
  });
  std::atomic<int> failed{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (!pipe->write(std::to_string(t) + "/" + std::to_string(i))) ++failed;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_TRUE(pipe->write("last"));  // the peer answers in order: this comes back after all the others
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(received.size(), std::size_t{kThreads * kEach});
}

TEST(WebSocketPipeTest, ShutdownUnblocksAReadAndFailsLaterWrites) {
  LoopbackPeer peer(echo);
  std::string error;
  auto pipe = connect(peer.url(), error);
  ASSERT_TRUE(pipe) << error;
  std::promise<std::optional<std::string>> readResult;
  auto read = readResult.get_future();
  std::thread reader([&] { readResult.set_value(pipe->read()); });
  EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);  // nothing came: the read waits
  std::thread([&] { pipe->shutdown(); }).join();
  ASSERT_EQ(read.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(read.get());
  reader.join();
  EXPECT_FALSE(pipe->write("{}"));
  EXPECT_FALSE(pipe->read());
}

// A peer that says goodbye with a closing frame, and one whose connection simply drops: what was sent
// before still arrives, then reads end and writes fail.
TEST(WebSocketPipeTest, PeerThatGoesEndsReadsAndWrites) {
  const std::pair<const char*, LoopbackPeer::Session> peers[] = {
      {"closing frame",
       [](tcp::socket& socket, const std::shared_future<void>&) {
         auto ws = acceptWebSocket(socket);
         ws->write(net::buffer(std::string("bye")));
         ws->close(websocket::close_code::going_away);
         beast::flat_buffer buffer;
         beast::error_code ec;
         while (!ec) ws->read(buffer, ec);  // until the client's answer to the close
       }},
      {"dropped connection",
       [](tcp::socket& socket, const std::shared_future<void>&) {
         auto ws = acceptWebSocket(socket);
         ws->write(net::buffer(std::string("bye")));
         socket.close();
       }},
  };
  for (const auto& [name, session] : peers) {
    SCOPED_TRACE(name);
    LoopbackPeer peer(session);
    std::string error;
    auto pipe = connect(peer.url(), error);
    ASSERT_TRUE(pipe) << error;
    EXPECT_EQ(pipe->read(), std::optional<std::string>("bye"));
    EXPECT_EQ(pipe->read(), std::nullopt);
    EXPECT_FALSE(pipe->write("{}"));
  }
}

#ifndef _WIN32
// Under Wine 8 the process aborts in glibc's heap check ("corrupted double-linked list") once the socket
// of the stalled send is closed, while the same code is clean under Valgrind and ThreadSanitizer on
// Linux; a Windows machine has to show how Windows itself behaves.
TEST(WebSocketPipeTest, PeerThatStopsReadingFailsTheWriteAfterTheStallLimit) {
  LoopbackPeer peer([](tcp::socket& socket, const std::shared_future<void>& released) {
    auto ws = acceptWebSocket(socket);
    released.wait();  // reads nothing more
  });
  WebSocketLimits limits;
  limits.writeStall = 300ms;
  std::string error;
  auto pipe = connect(peer.url(), error, limits);
  ASSERT_TRUE(pipe) << error;
  // Far more than the system buffers between the two ends hold.
  std::string message(64 << 20, 'x');
  int written = 0;
  while (written < 4 && pipe->write(message)) ++written;
  ASSERT_LT(written, 4);  // else the read below would wait for good
  EXPECT_EQ(pipe->read(), std::nullopt);
}
#endif

TEST(WebSocketPipeTest, PathQueryHostAndHeadersReachThePeer) {
  std::promise<Request> requestSeen;
  LoopbackPeer peer([&](tcp::socket& socket, const std::shared_future<void>& released) {
    Request request;
    auto ws = acceptWebSocket(socket, &request);
    requestSeen.set_value(request);
    released.wait();
  });
  const Headers headers = {{"Authorization", "Basic dXNlcjpzZWNyZXQ="}, {"X-Trace", "a b"}};
  std::string error;
  auto pipe =
      connectWebSocket(peer.url("/session/4f2a/se/cdp?tab=1&x=%20y#ignored"), headers, kPatience, {}, error);
  ASSERT_TRUE(pipe) << error;
  auto seen = requestSeen.get_future();
  ASSERT_EQ(seen.wait_for(kPatience), std::future_status::ready);
  Request request = seen.get();
  EXPECT_EQ(request.target(), "/session/4f2a/se/cdp?tab=1&x=%20y");
  EXPECT_EQ(request[http::field::host], "127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_EQ(request[http::field::authorization], "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(request["X-Trace"], "a b");
}

TEST(WebSocketPipeTest, PeerThatNeverAnswersTheHandshakeTimesOut) {
  LoopbackPeer peer([](tcp::socket&, const std::shared_future<void>& released) { released.wait(); });
  std::string error;
  auto started = std::chrono::steady_clock::now();
  auto pipe = connectWebSocket(peer.url(), {}, 300ms, {}, error);
  EXPECT_FALSE(pipe);
  EXPECT_NE(error.find("within the time allowed"), std::string::npos) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPatience);
}

TEST(WebSocketPipeTest, StopRequestAbortsTheConnect) {
  std::promise<void> accepted;
  LoopbackPeer peer([&](tcp::socket&, const std::shared_future<void>& released) {
    accepted.set_value();
    released.wait();
  });
  std::stop_source stop;
  std::thread stopper([&] {
    accepted.get_future().wait();
    stop.request_stop();
  });
  std::string error;
  auto pipe = connectWebSocket(peer.url(), {}, std::chrono::hours(1), stop.get_token(), error);
  stopper.join();
  EXPECT_FALSE(pipe);
  EXPECT_NE(error.find("stopped"), std::string::npos) << error;
}

TEST(WebSocketPipeTest, RefusedHandshakeGivesTheStatus) {
  LoopbackPeer peer([](tcp::socket& socket, const std::shared_future<void>&) {
    beast::flat_buffer buffer;
    Request request;
    http::read(socket, buffer, request);
    net::write(socket, net::buffer(std::string("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n")));
  });
  std::string error;
  EXPECT_FALSE(connect(peer.url(), error));
  EXPECT_NE(error.find("401 Unauthorized"), std::string::npos) << error;
}

// Addresses and headers that must not reach the network, and a port where nobody listens.
TEST(WebSocketPipeTest, BadInputAndNoPeerFailWithTheReason) {
  unsigned short unusedPort = [] {
    net::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return probe.local_endpoint().port();
  }();
  const std::string nobody = "ws://127.0.0.1:" + std::to_string(unusedPort) + "/";
  struct Case {
    std::string url;
    Headers headers;
    std::string reason;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/", {}, "neither ws:// nor wss://"},
      {"ws://", {}, "no host"},
      {"ws://127.0.0.1:70000/", {}, "port"},
      {"ws://127.0.0.1:x/", {}, "port"},
      {"ws://[::1/", {}, "closing bracket"},
      {"ws://user:secret@127.0.0.1:1/", {}, "Authorization header"},
      {"ws://127.0.0.1:1/a b", {}, "spaces"},
      {nobody, {{"X-A", "1\r\nX-Injected: 1"}}, "line break"},
      {nobody, {{"Bad Name", "1"}}, "header name"},
      {nobody, {}, "cannot connect to 127.0.0.1:" + std::to_string(unusedPort)},
#ifdef _WIN32
      {"wss://127.0.0.1:1/", {}, "wss:// is not available in this build"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string error;
    EXPECT_FALSE(connectWebSocket(c.url, c.headers, kPatience, {}, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
}

#ifndef _WIN32
// wss:// speaks TLS first: a peer without it fails the TLS handshake, not the WebSocket one.
TEST(WebSocketPipeTest, SecureAddressNeedsATlsPeer) {
  LoopbackPeer peer(echo);
  std::string error;
  auto pipe = connect("wss://127.0.0.1:" + std::to_string(peer.port()) + "/", error);
  EXPECT_FALSE(pipe);
  EXPECT_NE(error.find("TLS handshake"), std::string::npos) << error;
}
#endif

}  // namespace
}  // namespace vidrella::browser
