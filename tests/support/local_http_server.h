#pragma once
// A real HTTP server on loopback for a test (cpp-httplib). Add routes to server() before start(); the
// server is stopped and its thread joined when the object goes away.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace vidrella::testing {

class LocalHttpServer {
 public:
  LocalHttpServer() : server_(std::make_unique<httplib::Server>()) {}
  // For a TLS server (httplib::SSLServer).
  explicit LocalHttpServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {}
  ~LocalHttpServer() { stop(); }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& server() { return *server_; }

  // Binds a free port of 127.0.0.1 and serves on a thread of its own; gives the port, 0 on failure.
  int start() {
    // Clients that pool connections (WinHTTP) keep one open; a short keep-alive lets stop() end soon.
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return 0;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
  }

  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(std::string_view path = "/", std::string_view scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A route whose requests arrive and then get no answer until release(): a server that keeps silent.
class SilentRoute {
 public:
  ~SilentRoute() { release(); }

  httplib::Server::Handler handler() {
    return [this](const httplib::Request&, httplib::Response&) {
      std::unique_lock lock(mutex_);
      arrived_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
  }
  // Waits until a request has arrived; false when none came in time.
  bool waitArrived(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return arrived_; });
  }
  // Once a request has arrived (the bound of minutes only ends a hang), asks `stop` to stop, runs `join`
  // (which waits for the caller to end) and gives how long that took; then lets the held request go.
  std::chrono::microseconds stopOnceArrived(std::stop_source& stop, const std::function<void()>& join) {
    bool arrived = waitArrived(std::chrono::minutes(3));
    auto stoppedAt = std::chrono::steady_clock::now();
    stop.request_stop();
    join();
    auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - stoppedAt);
    release();
    return arrived ? took : std::chrono::microseconds::max();
  }
  // Lets every held request go (with an empty answer); call it before stopping the server.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool released_ = false;
};

// A loopback port on which nothing listens: connections to it are refused.
inline int closedLoopbackPort() {
  LocalHttpServer probe;
  int port = probe.start();
  probe.stop();
  return port;
}

}  // namespace vidrella::testing
