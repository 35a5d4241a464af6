#pragma once
// Real proxies on loopback for tests: an HTTP proxy (plain requests in absolute form and CONNECT
// tunnels, optionally asking for Basic credentials, or a broken one that takes each request and never
// answers, or drops the connection) and a SOCKS5 proxy without authentication. Each
// connection has a thread of its own (at most kMaxConnections at once); bodies are streamed through,
// never held whole. stop() and the destructor end every connection and join every thread.

#include <memory>
#include <string>
#include <vector>

namespace vidrella::testing {

namespace proxy_detail {
class Listener;
}

// One request the HTTP proxy served or refused.
struct ProxiedRequest {
  std::string method;  // "GET", "POST", "CONNECT", ...
  std::string host;    // the target as the client named it (IPv6 without brackets)
  int port = 0;
  std::string path;  // path and query of a plain request; "" for CONNECT
  bool authorised = false;
};

// What a broken proxy does with each request it has read.
enum class ProxyFault {
  kNone,
  kNeverAnswers,      // keeps the connection open and silent until the client or a stop ends it
  kDropsConnections,  // resets the connection
};

class LoopbackHttpProxy {
 public:
  static constexpr int kMaxConnections = 64;

  // Without a user name, every request is served; with one, a request must carry these Basic
  // credentials or gets 407 with `Proxy-Authenticate: Basic realm="test"`.
  explicit LoopbackHttpProxy(std::string user = {}, std::string password = {});
  // Serves nothing: each request is logged, then met with the fault.
  explicit LoopbackHttpProxy(ProxyFault fault);
  ~LoopbackHttpProxy();
  LoopbackHttpProxy(const LoopbackHttpProxy&) = delete;
  LoopbackHttpProxy& operator=(const LoopbackHttpProxy&) = delete;

  // Listens on a free port of 127.0.0.1; gives the port, 0 on failure.
  int start();
  void stop();
  int port() const;
  // "127.0.0.1:port", and the value of Chromium's --proxy-server switch.
  std::string address() const;
  std::string serverSwitchValue() const { return "http://" + address(); }

  std::vector<ProxiedRequest> log() const;
  int challenges() const;  // 407 answers given

 private:
  class Handler;
  explicit LoopbackHttpProxy(std::shared_ptr<Handler> handler);
  std::shared_ptr<Handler> handler_;
  std::unique_ptr<proxy_detail::Listener> listener_;
};

// One CONNECT the SOCKS5 proxy was asked for, the destination as the client sent it.
struct Socks5Request {
  enum class AddressType { kIpv4, kDomain, kIpv6 };
  AddressType type = AddressType::kIpv4;
  std::string host;  // the name, or the address as text
  int port = 0;
  bool connected = false;  // whether the proxy reached the destination
};

class LoopbackSocks5Proxy {
 public:
  LoopbackSocks5Proxy();
  ~LoopbackSocks5Proxy();
  LoopbackSocks5Proxy(const LoopbackSocks5Proxy&) = delete;
  LoopbackSocks5Proxy& operator=(const LoopbackSocks5Proxy&) = delete;

  int start();
  void stop();
  int port() const;
  std::string serverSwitchValue() const;  // "socks5://127.0.0.1:port"

  std::vector<Socks5Request> log() const;

 private:
  class Handler;
  std::shared_ptr<Handler> handler_;
  std::unique_ptr<proxy_detail::Listener> listener_;
};

}  // namespace vidrella::testing
