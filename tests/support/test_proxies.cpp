#include "test_proxies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

namespace vidrella::testing {
namespace proxy_detail {

// The open sockets of every connection, so that a stop can end them all at once: a shutdown wakes any
// thread blocked on one of them. Sockets are closed under the same lock, so a number is never shut
// after it was reused.
class Sockets {
 public:
  // Takes the socket in; false (and the socket closed) once stopping.
  bool track(int fd) {
    std::lock_guard lock(mutex_);
    // Checked under the same lock that shutdownAll takes: a socket is either in the set before the
    // shutdown or refused after it, so no thread can block on one that the stop missed.
    if (stopping_) {
      ::close(fd);
      return false;
    }
    open_.insert(fd);
    return true;
  }
  void close(int fd) {
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
  }
  void shutdownAll() {
    std::lock_guard lock(mutex_);
    // Nothing sets this back to false, so a listener that was stopped takes no further
    // connections.
    stopping_ = true;
    // Only shut down here, not closed: the numbers stay reserved until the thread that owns each
    // socket closes it.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  bool stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<int> open_;
  bool stopping_ = false;
};

// A tracked socket, closed when it goes out of scope.
class Socket {
 public:
  Socket(int fd, Sockets& sockets) : fd_(fd), sockets_(&sockets) {}
  ~Socket() {
    if (fd_ >= 0) sockets_->close(fd_);
  }
  // The moved-from object keeps -1, which its destructor skips, so each socket is closed once
  // however often ownership moves.
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)), sockets_(other.sockets_) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket& operator=(Socket&&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  Sockets* sockets_;
};

// Accepts connections on 127.0.0.1 and serves each on a thread of its own.
class Listener {
 public:
  using Serve = std::function<void(Socket client, Sockets& sockets)>;

  Listener(Serve serve, int maxConnections) : serve_(std::move(serve)), maxConnections_(maxConnections) {}
  ~Listener() { stop(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Gives the port, or 0 on failure. While the listener runs, a second call gives the same port;
  // after a failure listenFd_ is -1 again, so a call starts from the beginning.
  int start() {
    if (listenFd_ >= 0) return port_;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || ::pipe(wake_) != 0) return fail();
    // The port stays 0 in the zeroed address, so the system picks a free one and getsockname reads
    // it back. Tests running side by side therefore don't compete for a fixed port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return fail();
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
    return port_;
  }

  // The order matters. The acceptor is joined first, so no connection is added after the list is
  // taken; then the sockets are shut, because the connection threads may be blocked on them and
  // the joins would not return. The listener's own descriptors go last, when no thread polls them
  // any more. A second call finds nothing to join and nothing to close.
  void stop() {
    if (acceptor_.joinable()) {
      char byte = 0;
      [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
      acceptor_.join();
    }
    sockets_.shutdownAll();
    std::list<Connection> connections;
    {
      std::lock_guard lock(mutex_);
      connections.swap(connections_);
    }
    for (Connection& connection : connections) connection.thread.join();
    closeOwn();
  }

  int port() const { return port_; }

 private:
  struct Connection {
    std::thread thread;
    // Shared by the thread that sets it and the list entry that reads it; an atomic held directly
    // would keep Connection from being moved into the list.
    std::shared_ptr<std::atomic<bool>> done;
  };

  int fail() {
    closeOwn();
    return 0;
  }

  void closeOwn() {
    for (int* fd : {&listenFd_, &wake_[0], &wake_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  void acceptLoop() {
    while (true) {
      // The poll has no timeout, so the byte that stop writes to the pipe is what ends the wait.
      // The pipe is checked before the listening socket, so a stop wins over clients still queued.
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Threads that have finished are taken out first, so that they don't count towards
      // maxConnections_. At the limit the new client is closed without an answer.
      reapFinished();
      std::lock_guard lock(mutex_);
      if (static_cast<int>(connections_.size()) >= maxConnections_) {
        ::close(fd);
        continue;
      }
      if (!sockets_.track(fd)) continue;
      auto done = std::make_shared<std::atomic<bool>>(false);
      // The flag is set as the thread's last step, after serve_ has returned, so joining a thread
      // whose flag is set does not wait for a client.
      connections_.push_back({std::thread([this, fd, done] {
                                serve_(Socket(fd, sockets_), sockets_);
                                done->store(true);
                              }),
                              done});
    }
  }

  void reapFinished() {
    std::list<Connection> finished;
    {
      std::lock_guard lock(mutex_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        // Taken before the splice, which moves the node to the other list; stepping on from `it`
        // afterwards would walk through `finished` instead.
        auto next = std::next(it);
        if (it->done->load()) finished.splice(finished.end(), connections_, it);
        it = next;
      }
    }
    // Joined after the lock is released, so that mutex_ is held only while the list changes.
    for (Connection& connection : finished) connection.thread.join();
  }

  Serve serve_;
  const int maxConnections_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<Connection> connections_;
  Sockets sockets_;
};

}  // namespace proxy_detail

namespace {

using proxy_detail::Socket;
using proxy_detail::Sockets;

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMaxHead = 64 * 1024;

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error result; without it SIGPIPE could
    // end the whole test process. A send may take only part of the data, hence the loop.
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Reads a socket through a small buffer: heads and lines whole, bodies passed on in pieces.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // The head up to the blank line that ends it (excluded); false at the end or for an oversized head.
  bool head(std::string& out) { return until("\r\n\r\n", kMaxHead, out); }
  bool line(std::string& out) { return until("\r\n", kMaxHead, out); }

  // Takes exactly `count` bytes and leaves what follows in the buffer for the next read. On false
  // the bytes read so far stay buffered and `out` is unchanged.
  bool exact(size_t count, std::string& out) {
    while (buffer_.size() < count) {
      if (!fill()) return false;
    }
    out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
  }

  // Passes the next `count` bytes on to `to` (to < 0: drops them).
  bool pass(std::uint64_t count, int to) {
    while (count > 0) {
      if (buffer_.empty() && !fill()) return false;
      // Compared as 64-bit values, so a body length beyond size_t is not cut before the minimum is
      // taken. Bytes after the body stay buffered, as they belong to the next request.
      size_t take = static_cast<size_t>(std::min<std::uint64_t>(count, buffer_.size()));
      if (to >= 0 && !sendAll(to, std::string_view(buffer_).substr(0, take))) return false;
      buffer_.erase(0, take);
      count -= take;
    }
    return true;
  }

  // Passes everything on until the peer ends.
  bool passToEnd(int to) {
    // The bytes read along with the head go out before the first wait for more; an empty buffer
    // sends nothing and succeeds.
    do {
      if (!sendAll(to, buffer_)) return false;
      buffer_.clear();
    } while (fill());
    return true;
  }

  // Needed before relay, which reads the socket directly: bytes a client sent right behind its
  // request are already in this buffer and would be missing from the tunnel.
  std::string takeBuffered() { return std::exchange(buffer_, {}); }

 private:
  bool until(std::string_view end, size_t limit, std::string& out) {
    size_t searched = 0;
    while (true) {
      size_t at = buffer_.find(end, searched);
      if (at != std::string::npos) {
        out = buffer_.substr(0, at);
        buffer_.erase(0, at + end.size());
        return true;
      }
      if (buffer_.size() > limit) return false;
      // Goes back far enough to find an end split between two reads. With a four-byte end and 10
      // bytes buffered the search resumes at 7, since the last three bytes may be its beginning.
      searched = buffer_.size() < end.size() ? 0 : buffer_.size() - end.size() + 1;
      if (!fill()) return false;
    }
  }

  bool fill() {
    char piece[kChunk];
    while (true) {
      ssize_t got = ::recv(fd_, piece, sizeof piece, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffer_.append(piece, static_cast<size_t>(got));
      return true;
    }
  }

  int fd_;
  std::string buffer_;
};

// Relays both ways until both sides have ended (or a stop shut them), passing each side's end on.
void relay(int a, std::string forB, int b, std::string forA) {
  if (!sendAll(b, forB) || !sendAll(a, forA)) return;
  bool aOpen = true;
  bool bOpen = true;
  char piece[kChunk];
  while (aOpen || bOpen) {
    // poll ignores a negative descriptor. A side that has ended is left out this way; otherwise it
    // would stay readable and the loop would spin until the other side ended.
    pollfd fds[2] = {{aOpen ? a : -1, POLLIN, 0}, {bOpen ? b : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      int from = i == 0 ? a : b;
      int to = i == 0 ? b : a;
      ssize_t got = ::recv(from, piece, sizeof piece, 0);
      if (got < 0 && errno == EINTR) continue;
      // The end of one direction is passed on by shutting only the sending half of `to`, so a
      // client that has finished its request can still receive the answer. Errors count as an end
      // too.
      if (got <= 0) {
        (i == 0 ? aOpen : bOpen) = false;
        ::shutdown(to, SHUT_WR);
        continue;
      }
      if (!sendAll(to, std::string_view(piece, static_cast<size_t>(got)))) return;
    }
  }
}

// Connects to host:port (any of its addresses); nullopt when none answers or the proxy stops.
std::optional<Socket> connectTo(const std::string& host, int port, Sockets& sockets) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
    // Non-blocking only while connecting, so that the wait below can be cut into slices. Blocking
    // mode is restored before the socket is returned, because sendAll and Reader take "would
    // block" for a failure.
    int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      address->ai_protocol);
    // track has already closed the socket when it refuses it, so no Socket may be built for it
    // here.
    if (fd < 0 || !sockets.track(fd)) continue;
    Socket socket(fd, sockets);
    if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) continue;
    // Waits in short slices, so that a stop is seen while a far end keeps silent.
    bool connected = false;
    // At most 200 slices of 50 ms, so about 10 seconds for each address before the next one is
    // tried.
    for (int slice = 0; slice < 200 && !sockets.stopping(); ++slice) {
      pollfd fds{fd, POLLOUT, 0};
      if (::poll(&fds, 1, 50) == 0) continue;
      // A socket becomes writable when connecting fails as well as when it succeeds; SO_ERROR
      // tells the two apart.
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      connected = error == 0;
      break;
    }
    if (!connected) continue;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return socket;
  }
  return std::nullopt;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which a plain char above 127 can have, hence the
  // cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Header {
  std::string name;  // lower case
  std::string line;  // as received
  std::string value;
};

struct Head {
  std::string startLine;
  std::vector<Header> headers;

  const Header* find(std::string_view name) const {
    auto it = std::find_if(headers.begin(), headers.end(), [&](const Header& h) { return h.name == name; });
    return it == headers.end() ? nullptr : &*it;
  }
  // Finds `valueWord` anywhere in the value of any header of that name, so "close" matches
  // "Keep-Alive, Close". Both arguments must be given in lower case.
  bool has(std::string_view name, std::string_view valueWord) const {
    return std::any_of(headers.begin(), headers.end(), [&](const Header& h) {
      return h.name == name && lowered(h.value).find(valueWord) != std::string::npos;
    });
  }
  // Gives nullopt for a missing header and for a value that is not a number or is too large; the
  // callers that read a request then assume a body of 0 bytes.
  std::optional<std::uint64_t> contentLength() const {
    const Header* h = find("content-length");
    if (h == nullptr) return std::nullopt;
    try {
      return std::stoull(h->value);
    } catch (...) {
      return std::nullopt;
    }
  }
};

// Expects the text that Reader::head gives, without the closing blank line. The first line becomes
// startLine; later lines without a colon are dropped. "Host:  a" gives the name "host" and the
// value "a", and keeps the whole line for sending on.
Head parseHead(const std::string& text) {
  Head head;
  size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (first) {
      head.startLine = line;
      first = false;
    } else if (size_t colon = line.find(':'); colon != std::string::npos) {
      size_t valueStart = line.find_first_not_of(" \t", colon + 1);
      head.headers.push_back({lowered(line.substr(0, colon)), line,
                              valueStart == std::string::npos ? "" : line.substr(valueStart)});
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return head;
}

// "host:port" or "[v6]:port"; the port falls back to `defaultPort` when absent.
bool parseAuthority(std::string_view authority, int defaultPort, std::string& host, int& port) {
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(authority.substr(1, close - 1));
    rest = authority.substr(close + 1);
  } else {
    size_t colon = authority.rfind(':');
    host = std::string(authority.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  port = defaultPort;
  if (!rest.empty()) {
    if (rest.front() != ':' || rest.size() == 1) return false;
    try {
      port = std::stoi(std::string(rest.substr(1)));
    } catch (...) {
      return false;
    }
  }
  return !host.empty() && port > 0 && port < 65536;
}

std::string base64(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes become four characters of 6 bits each, with "=" for those that have no input:
  // "a:b" gives "YTpi" and "a:" gives "YTo=".
  for (size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Passes a chunked body on to `to` as it is, chunk by chunk, through its last chunk and trailers.
bool passChunked(Reader& reader, int to) {
  while (true) {
    std::string sizeLine;
    if (!reader.line(sizeLine) || !sendAll(to, sizeLine + "\r\n")) return false;
    std::uint64_t size = 0;
    try {
      // Reads hexadecimal digits and stops at the first other character, so an extension is
      // ignored here but still passed on: "1a;x=1" means 26 bytes.
      size = std::stoull(sizeLine, nullptr, 16);
    } catch (...) {
      return false;
    }
    if (size == 0) break;
    // The 2 extra bytes are the line break that closes the chunk's data. The chunk of size 0 has
    // no data, so the loop leaves before this.
    if (!reader.pass(size + 2, to)) return false;
  }
  while (true) {
    std::string trailer;
    if (!reader.line(trailer) || !sendAll(to, trailer + "\r\n")) return false;
    if (trailer.empty()) return true;
  }
}

// Drops the headers that concern only one connection; the callers add a Connection line of their
// own. Transfer-Encoding stays, because chunked bodies are passed on still in chunks, and Expect
// goes because forward answers it itself.
std::string withoutHopHeaders(const Head& head) {
  std::string out;
  for (const Header& h : head.headers) {
    if (h.name == "proxy-authorization" || h.name == "proxy-connection" || h.name == "connection" ||
        h.name == "keep-alive" || h.name == "expect") {
      continue;
    }
    out += h.line + "\r\n";
  }
  return out;
}

}  // namespace

class LoopbackHttpProxy::Handler {
 public:
  Handler(std::string user, std::string password, ProxyFault fault = ProxyFault::kNone)
      : expected_(user.empty() ? "" : "basic " + base64(user + ":" + password)), fault_(fault) {}

  // Serves requests in turn on one client connection until the client ends it or serveOne gives
  // false. The Reader lives across requests, so bytes of a following request that arrived early
  // are kept.
  void serve(Socket client, Sockets& sockets) {
    Reader reader(client.fd());
    std::string headText;
    while (reader.head(headText)) {
      if (headText.empty()) continue;  // a stray line break between requests
      if (!serveOne(parseHead(headText), client, reader, sockets)) return;
    }
  }

  std::vector<ProxiedRequest> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  int challenges() const { return challenges_.load(); }

 private:
  // One request; false when the connection ends after it.
  bool serveOne(const Head& head, Socket& client, Reader& reader, Sockets& sockets) {
    std::string method = head.startLine.substr(0, head.startLine.find(' '));
    size_t targetStart = method.size() + 1;
    size_t targetEnd = head.startLine.find(' ', targetStart);
    if (targetEnd == std::string::npos) return answer(client.fd(), "400 Bad Request", false);
    std::string target = head.startLine.substr(targetStart, targetEnd - targetStart);
    bool keepAlive = head.startLine.ends_with("HTTP/1.1") && !head.has("connection", "close") &&
                     !head.has("proxy-connection", "close");

    ProxiedRequest request{method, "", 0, "", authorised(head)};
    bool connect = method == "CONNECT";
    if (connect) {
      if (!parseAuthority(target, 0, request.host, request.port)) {
        return answer(client.fd(), "400 Bad Request", false);
      }
    } else {
      if (!target.starts_with("http://")) return answer(client.fd(), "400 Bad Request", false);
      size_t pathStart = target.find_first_of("/?", 7);
      if (!parseAuthority(std::string_view(target).substr(7, pathStart - 7), 80, request.host,
                          request.port)) {
        return answer(client.fd(), "400 Bad Request", false);
      }
      request.path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
      if (request.path.front() == '?') request.path.insert(0, "/");
    }
    note(request);

    if (fault_ != ProxyFault::kNone) {
      meetWithFault(client.fd());
      return false;
    }
    if (!request.authorised) return challenge(head, client.fd(), reader, keepAlive);
    if (connect) {
      tunnel(request, client, reader, sockets);
      return false;
    }
    return forward(method, request, head, client, reader, sockets, keepAlive);
  }

  bool authorised(const Head& head) const {
    if (expected_.empty()) return true;
    const Header* h = head.find("proxy-authorization");
    if (h == nullptr) return false;
    size_t blank = h->value.find(' ');
    return blank != std::string::npos &&
           lowered(h->value.substr(0, blank)) + h->value.substr(blank) == expected_;
  }

  void note(const ProxiedRequest& request) {
    std::lock_guard lock(mutex_);
    log_.push_back(request);
  }

  // Silence until the client goes or a stop shuts the socket; or a reset (a close without lingering).
  void meetWithFault(int fd) const {
    if (fault_ == ProxyFault::kDropsConnections) {
      linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      return;
    }
    char piece[kChunk];
    while (true) {
      ssize_t got = ::recv(fd, piece, sizeof piece, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
    }
  }

  // `extra` holds complete header lines, each with its line break. The result is what serveOne has
  // to return: true only if the answer was sent and the connection may go on.
  static bool answer(int fd, std::string_view status, bool keepAlive, std::string_view extra = {}) {
    std::string body = std::string(status) + "\n";
    std::string text = "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra) +
                       "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: " + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n" + body;
    return sendAll(fd, text) && keepAlive;
  }

  // 407; the request's body is read past so that the connection can carry the next request.
  bool challenge(const Head& head, int fd, Reader& reader, bool keepAlive) {
    ++challenges_;
    // A chunked body is not read past, so its bytes would be taken for the next request; the
    // connection is closed instead.
    if (head.has("transfer-encoding", "chunked")) keepAlive = false;
    if (keepAlive && !reader.pass(head.contentLength().value_or(0), -1)) return false;
    return answer(fd, "407 Proxy Authentication Required", keepAlive,
                  "Proxy-Authenticate: Basic realm=\"test\"\r\n");
  }

  static void tunnel(const ProxiedRequest& request, Socket& client, Reader& reader, Sockets& sockets) {
    std::optional<Socket> upstream = connectTo(request.host, request.port, sockets);
    if (!upstream) {
      answer(client.fd(), "502 Bad Gateway", false);
      return;
    }
    // Sent only once the far end is connected, so that a failure can still be reported as 502.
    // From here on the bytes are relayed unread.
    if (!sendAll(client.fd(), "HTTP/1.1 200 Connection Established\r\n\r\n")) return;
    relay(client.fd(), reader.takeBuffered(), upstream->fd(), {});
  }

  // A plain request: sent on over a connection of its own, the body streamed, the answer passed back.
  static bool forward(const std::string& method, const ProxiedRequest& request, const Head& head,
                      Socket& client, Reader& reader, Sockets& sockets, bool keepAlive) {
    std::optional<Socket> upstream = connectTo(request.host, request.port, sockets);
    if (!upstream) return answer(client.fd(), "502 Bad Gateway", false);
    // The client may hold its body back until it sees this line, and the far end is not asked
    // because Expect is removed from the forwarded head.
    if (head.has("expect", "100-continue") && !sendAll(client.fd(), "HTTP/1.1 100 Continue\r\n\r\n")) {
      return false;
    }
    // The far end gets the path alone instead of the full URL, and is asked to close after its
    // answer; passAnswer relies on that to find the end of a body without a length.
    std::string requestHead =
        method + " " + request.path + " HTTP/1.1\r\n" + withoutHopHeaders(head) + "Connection: close\r\n\r\n";
    if (!sendAll(upstream->fd(), requestHead)) return false;
    bool chunked = head.has("transfer-encoding", "chunked");
    if (chunked ? !passChunked(reader, upstream->fd())
                : !reader.pass(head.contentLength().value_or(0), upstream->fd())) {
      return false;
    }
    return passAnswer(method, upstream->fd(), client.fd(), keepAlive);
  }

  static bool passAnswer(const std::string& method, int upstream, int client, bool keepAlive) {
    Reader answerReader(upstream);
    std::string headText;
    if (!answerReader.head(headText)) return answer(client, "502 Bad Gateway", false);
    Head head = parseHead(headText);
    int status = 0;
    if (size_t blank = head.startLine.find(' '); blank != std::string::npos) {
      status = std::atoi(head.startLine.c_str() + blank + 1);
    }
    // These answers carry no body even if they name a Content-Length, as an answer to HEAD may;
    // waiting for those bytes would hang until the far end closed.
    bool noBody = method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
    std::optional<std::uint64_t> length = head.contentLength();
    bool delimited = noBody || length || head.has("transfer-encoding", "chunked");
    // Without a length or chunks only the end of the connection shows the client where the body
    // stops, so it cannot be kept open.
    keepAlive = keepAlive && delimited;
    std::string out = head.startLine + "\r\n" + withoutHopHeaders(head) +
                      "Connection: " + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n";
    if (!sendAll(client, out)) return false;
    // A chunked answer without a length also takes the last branch: its bytes go through unchanged
    // until the far end closes.
    bool passed = noBody   ? true
                  : length ? answerReader.pass(*length, client)
                           : answerReader.passToEnd(client);
    return passed && keepAlive;
  }

  const std::string expected_;  // "basic <base64>" or "" for no credentials asked
  const ProxyFault fault_;
  mutable std::mutex mutex_;
  std::vector<ProxiedRequest> log_;
  std::atomic<int> challenges_{0};
};

LoopbackHttpProxy::LoopbackHttpProxy(std::string user, std::string password)
    : LoopbackHttpProxy(std::make_shared<Handler>(std::move(user), std::move(password))) {}

LoopbackHttpProxy::LoopbackHttpProxy(ProxyFault fault)
    : LoopbackHttpProxy(std::make_shared<Handler>("", "", fault)) {}

LoopbackHttpProxy::LoopbackHttpProxy(std::shared_ptr<Handler> handler)
    : handler_(std::move(handler)),
      listener_(std::make_unique<proxy_detail::Listener>(
          [handler = handler_](Socket client, Sockets& sockets) {
            handler->serve(std::move(client), sockets);
          },
          kMaxConnections)) {}

LoopbackHttpProxy::~LoopbackHttpProxy() {
  stop();
}
int LoopbackHttpProxy::start() {
  return listener_->start();
}
void LoopbackHttpProxy::stop() {
  listener_->stop();
}
int LoopbackHttpProxy::port() const {
  return listener_->port();
}
// Ends in ":0" before a successful start; after a stop it still names the port that was used.
std::string LoopbackHttpProxy::address() const {
  return "127.0.0.1:" + std::to_string(port());
}
std::vector<ProxiedRequest> LoopbackHttpProxy::log() const {
  return handler_->log();
}
int LoopbackHttpProxy::challenges() const {
  return handler_->challenges();
}

class LoopbackSocks5Proxy::Handler {
 public:
  void serve(Socket client, Sockets& sockets) {
    Reader reader(client.fd());
    std::string greeting;
    std::string methods;
    // The greeting is the version, the number of methods and then one byte for each. The count is
    // read as unsigned, so values above 127 stay positive.
    if (!reader.exact(2, greeting) || greeting[0] != 5 ||
        !reader.exact(static_cast<unsigned char>(greeting[1]), methods)) {
      return;
    }
    // Method 0 means no authentication, the only one served here. A client that doesn't offer it
    // is told so with 0xFF and the connection ends.
    if (methods.find('\0') == std::string::npos) {
      sendAll(client.fd(), std::string("\x05\xFF", 2));
      return;
    }
    std::string header;
    // The explicit lengths of these strings matter: a zero byte would otherwise end them early.
    // The four bytes read next hold the command at index 1 and the address type at index 3.
    if (!sendAll(client.fd(), std::string("\x05\x00", 2)) || !reader.exact(4, header)) return;
    Socks5Request request;
    if (!readDestination(reader, header[3], request)) return;
    std::optional<Socket> upstream =
        header[1] == 1 ? connectTo(request.host, request.port, sockets) : std::nullopt;
    request.connected = upstream.has_value();
    // Logged after the attempt, so that `connected` is known, but before the reply, so a client
    // that has its reply finds the entry. Commands other than 1 are logged too, as not connected.
    note(request);
    char code = static_cast<char>(header[1] != 1 ? 7 : upstream ? 0 : 5);  // unsupported, done, refused
    // The reply is 10 bytes: version, code, a zero, address type 1, and four address and two port
    // bytes left at zero.
    if (!sendAll(client.fd(), std::string("\x05", 1) + code + std::string("\x00\x01\0\0\0\0\0\0", 8)) ||
        !upstream) {
      return;
    }
    relay(client.fd(), reader.takeBuffered(), upstream->fd(), {});
  }

  std::vector<Socks5Request> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  static bool readDestination(Reader& reader, char type, Socks5Request& request) {
    std::string address;
    if (type == 1) {
      request.type = Socks5Request::AddressType::kIpv4;
      if (!reader.exact(4, address)) return false;
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, address.data(), text, sizeof text);
      request.host = text;
    } else if (type == 4) {
      request.type = Socks5Request::AddressType::kIpv6;
      if (!reader.exact(16, address)) return false;
      char text[INET6_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET6, address.data(), text, sizeof text);
      request.host = text;
    } else if (type == 3) {
      // The name is logged as the client sent it and looked up only in connectTo, so a test can
      // see whether the client left the lookup to the proxy.
      request.type = Socks5Request::AddressType::kDomain;
      std::string length;
      if (!reader.exact(1, length) || !reader.exact(static_cast<unsigned char>(length[0]), request.host)) {
        return false;
      }
    } else {
      return false;
    }
    std::string port;
    if (!reader.exact(2, port)) return false;
    // High byte first: 0x1F 0x90 gives 31 * 256 + 144 = 8080. Without the casts 0x90 could count
    // as negative.
    request.port = static_cast<unsigned char>(port[0]) * 256 + static_cast<unsigned char>(port[1]);
    return true;
  }

  void note(const Socks5Request& request) {
    std::lock_guard lock(mutex_);
    log_.push_back(request);
  }

  mutable std::mutex mutex_;
  std::vector<Socks5Request> log_;
};

LoopbackSocks5Proxy::LoopbackSocks5Proxy()
    : handler_(std::make_shared<Handler>()),
      listener_(std::make_unique<proxy_detail::Listener>(
          [handler = handler_](Socket client, Sockets& sockets) {
            handler->serve(std::move(client), sockets);
          },
          LoopbackHttpProxy::kMaxConnections)) {}

LoopbackSocks5Proxy::~LoopbackSocks5Proxy() {
  stop();
}
int LoopbackSocks5Proxy::start() {
  return listener_->start();
}
void LoopbackSocks5Proxy::stop() {
  listener_->stop();
}
int LoopbackSocks5Proxy::port() const {
  return listener_->port();
}
// Includes the scheme, unlike LoopbackHttpProxy::address, and likewise needs a successful start
// before the port means anything.
std::string LoopbackSocks5Proxy::serverSwitchValue() const {
  return "socks5://127.0.0.1:" + std::to_string(port());
}
std::vector<Socks5Request> LoopbackSocks5Proxy::log() const {
  return handler_->log();
}

}  // namespace vidrella::testing
