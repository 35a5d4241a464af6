// Crowds of idle and slow clients on real loopback sockets: the server bounds how long a request head
// may take and how many connections it holds, so an ordinary client is still answered.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "practice/practice_server.h"
#include "temp_dir.h"
#include "virtual_clock.h"
#include "web/bounded_server.h"

namespace vidrella::practice {
namespace {

using namespace std::chrono_literals;
using web::BoundedServer;
using web::ConnectionLimits;

const auto kStart = std::chrono::system_clock::from_time_t(1700000000);

// Raises this process's soft limit of open files towards `wanted`; gives the limit now in force.
std::size_t openFileLimit(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

// Client sockets on 127.0.0.1, closed with the set.
class Sockets {
 public:
  Sockets() = default;
  Sockets(const Sockets&) = delete;
  Sockets& operator=(const Sockets&) = delete;
  ~Sockets() { closeAll(); }

  // Connects one more; gives its index, -1 when it could not connect.
  int open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    timeval timeout{120, 0};  // bounds every read's hang
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    fds_.push_back(fd);
    return static_cast<int>(fds_.size()) - 1;
  }
  void send(std::size_t i, std::string_view bytes) const {
    ::send(fds_[i], bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // What the server sends on socket i until it closes it, then "<closed>"; "<silent>" after two
  // minutes without a byte.
  std::string untilClosed(std::size_t i) const {
    std::string received;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fds_[i], buffer, sizeof buffer, 0);
      if (n > 0) {
        received.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      return received + (n == 0 || errno == ECONNRESET ? "<closed>" : "<silent>");
    }
  }
  // The server's first answer on socket i.
  std::string answer(std::size_t i) const {
    char buffer[4096];
    const ssize_t n = ::recv(fds_[i], buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // True while the server has neither answered nor closed socket i.
  bool quiet(std::size_t i) const {
    pollfd entry{fds_[i], POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
  }
  void close(std::size_t i) {
    if (fds_[i] >= 0) ::close(fds_[i]);
    fds_[i] = -1;
  }
  void closeAll() {
    for (std::size_t i = 0; i < fds_.size(); ++i) close(i);
  }
  std::size_t size() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
};

// Waits (two minutes at most) until the server has accepted every connection made to `port`: the
// kernel's table shows the listening socket's queue of connections not yet accepted as its rx_queue.
void waitUntilAccepted(int port) {
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, ":%04X", port);
  for (int i = 0; i < 120000; ++i) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      fields >> slot >> local >> remote >> state >> queues;
      if (state == "0A" && local.ends_with(portHex) && queues.ends_with(":00000000")) return;
    }
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "connections left unaccepted";
}

std::string getHead(int port, const std::string& path = "/") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// A BoundedServer answering "/" with "ok", on a thread of its own, in a manual virtual clock; idle
// keep-alive connections hold their worker for two minutes.
class CrowdedServer {
 public:
  explicit CrowdedServer(ConnectionLimits limits) : server_(clock_, limits) {
    server_.set_keep_alive_timeout(120);
    server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~CrowdedServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  VirtualClock& clock() { return clock_; }

  // Opens a connection that is answered once and then stays idle, holding a worker.
  std::size_t holdWorker(Sockets& sockets) {
    const int i = sockets.open(port_);
    EXPECT_GE(i, 0);
    sockets.send(static_cast<std::size_t>(i), getHead(port_));
    EXPECT_NE(sockets.answer(static_cast<std::size_t>(i)).find(" 200 "), std::string::npos);
    return static_cast<std::size_t>(i);
  }

 private:
  VirtualClock clock_{kStart, VirtualClock::Mode::Manual};
  BoundedServer server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(ConnectionBounds, PastTheBoundTheConnectionWaitingLongestIsClosedAtOnce) {
  struct Case {
    std::size_t maxConnections;
    std::size_t idle;    // connections opened while the only worker is held
    std::size_t closed;  // the first of them the server closes unread
  };
  const Case cases[] = {
      {3, 5, 3},  // the worker's connection and two waiting stay; each later one closes the oldest waiting
      {1, 2, 2},  // none may wait: each new one is closed itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxConnections);
    CrowdedServer server({.workers = 1, .maxConnections = c.maxConnections, .headTime = 10s});
    Sockets sockets;
    server.holdWorker(sockets);
    for (std::size_t i = 0; i < c.idle; ++i) ASSERT_GE(sockets.open(server.port()), 0);
    for (std::size_t i = 1; i <= c.closed; ++i) EXPECT_EQ(sockets.untilClosed(i), "<closed>") << i;
    for (std::size_t i = c.closed + 1; i <= c.idle; ++i) EXPECT_TRUE(sockets.quiet(i)) << i;
    sockets.closeAll();
  }
}

TEST(ConnectionBounds, AHeadThatArrivedIsReadHoweverLongItWaitedAndAnUnfinishedOneIsNot) {
  CrowdedServer server({.workers = 1, .maxConnections = 8, .headTime = 10s});
  Sockets sockets;
  const std::size_t holder = server.holdWorker(sockets);
  const int whole = sockets.open(server.port());
  const int unfinished = sockets.open(server.port());
  ASSERT_GE(whole, 0);
  ASSERT_GE(unfinished, 0);
  sockets.send(static_cast<std::size_t>(whole), getHead(server.port()));
  sockets.send(static_cast<std::size_t>(unfinished), "GET / HTTP/1.1\r\nHost: 127.0.");
  waitUntilAccepted(server.port());
  server.clock().advance(1min);  // both heads' time is up while they wait for the worker
  sockets.close(holder);
  EXPECT_NE(sockets.answer(static_cast<std::size_t>(whole)).find(" 200 "), std::string::npos);
  sockets.close(static_cast<std::size_t>(whole));  // else it would hold the worker, idle
  const std::string cutOff = sockets.untilClosed(static_cast<std::size_t>(unfinished));
  EXPECT_TRUE(cutOff.ends_with("<closed>")) << cutOff;
  EXPECT_EQ(cutOff.find(" 200 "), std::string::npos) << cutOff;
}

// Sends each socket one byte of a head that never ends, every half second, until stopped.
std::jthread trickle(const Sockets& sockets, std::size_t from, int port) {
  return std::jthread([&sockets, from, port](std::stop_token stop) {
    const std::string head =
        "GET /practice/static/practice.css HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nX-Slow: ";
    for (std::size_t sent = 0; !stop.stop_requested(); ++sent) {
      const char byte = sent < head.size() ? head[sent] : 'a';
      for (std::size_t i = from; i < sockets.size(); ++i) sockets.send(i, std::string_view(&byte, 1));
      std::this_thread::sleep_for(500ms);
    }
  });
}

TEST(ConnectionBounds, SilentAndSlowCrowdsDoNotKeepAnOrdinaryRequestFromThePracticeServer) {
  // Both ends of every socket live in this process.
  const std::size_t budget = (openFileLimit(5000) - 300) / 2;
  const std::size_t slow = std::min<std::size_t>(300, budget / 3);
  const std::size_t silent = std::min<std::size_t>(2000, budget - slow);
  ASSERT_GT(slow, 100u) << "too few open files allowed";

  testing::TempDir run;
  VirtualClock clock(kStart, VirtualClock::Mode::Manual);
  PracticeServer server(run.file("practice"), {}, clock);
  ASSERT_TRUE(server.start());
  Sockets sockets;
  for (std::size_t i = 0; i < silent; ++i) ASSERT_GE(sockets.open(server.port()), 0);
  for (std::size_t i = 0; i < slow; ++i) ASSERT_GE(sockets.open(server.port()), 0);
  const std::jthread slowClients = trickle(sockets, silent, server.port());

  waitUntilAccepted(server.port());
  clock.advance(1min);
  httplib::Client ordinary("127.0.0.1", server.port());
  ordinary.set_connection_timeout(120, 0);
  ordinary.set_read_timeout(120, 0);
  const auto result = ordinary.Get("/practice/static/practice.css");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
}

}  // namespace
}  // namespace vidrella::practice
