#include "web/bounded_server.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "web/connection_queue.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vidrella::web {
namespace {

#ifdef _WIN32
using PollEntry = WSAPOLLFD;
int pollSocket(PollEntry* entry, int timeoutMs) {
  return ::WSAPoll(entry, 1, timeoutMs);
}
constexpr int kSendFlags = 0;
void closeSocket(socket_t sock) {
  ::shutdown(sock, SD_BOTH);
  ::closesocket(sock);
}
#else
using PollEntry = pollfd;
int pollSocket(PollEntry* entry, int timeoutMs) {
  return ::poll(entry, 1, timeoutMs);
}
constexpr int kSendFlags = MSG_NOSIGNAL;
void closeSocket(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}
#endif

int milliseconds(time_t seconds, time_t microseconds) {
  return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

std::string addressText(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  return text;
}

// One connection's socket, read through a small buffer. Reads give nothing once the current request
// has taken its allowance, nor, while its head is read, once its deadline has passed with no more bytes
// there (what has already arrived is still read).
class BoundedStream final : public httplib::Stream {
 public:
  BoundedStream(socket_t sock, const Clock& clock, int readTimeoutMs, int writeTimeoutMs)
      : sock_(sock), clock_(clock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

  void startRequest(Clock::TimePoint headDeadline) {
    used_ = 0;
    allowance_ = BoundedServer::kMaxHeadBytes;
    headDeadline_ = headDeadline;
    headRead_ = false;
  }
  void endHead() { headRead_ = true; }
  void allowBody(std::uint64_t bytes) { allowance_ = used_ + bytes; }
  void endConnection() { ended_ = true; }
  // True when the connection must end: asked for, or a request went past its allowance.
  bool ended() const { return ended_; }

  // True when a request's first byte is here or arrives within `timeoutMs` and the head's deadline.
  bool waitForRequest(int timeoutMs) const { return start_ < end_ || waitForBytes(timeoutMs); }

  bool is_readable() const override { return start_ < end_ || waitForBytes(readTimeoutMs_); }
  bool is_writable() const override { return wait(POLLOUT, writeTimeoutMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (used_ >= allowance_) {
      ended_ = true;
      return -1;
    }
    size = static_cast<size_t>(std::min<std::uint64_t>(size, allowance_ - used_));
    if (start_ == end_ && !fill()) return -1;
    const size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_.data() + start_, n);
    start_ += n;
    used_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT, writeTimeoutMs_)) return -1;
    return ::send(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)), kSendFlags);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      ip = addressText(address, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      ip = addressText(address, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Waits for bytes to read for `timeoutMs` of real time at most and, while the head is read, until
  // its deadline in the server's clock. The clock may be a test's virtual time, which moves while the
  // socket is polled, so it is read again at least every kClockCheckMs.
  bool waitForBytes(int timeoutMs) const {
    static constexpr int kClockCheckMs = 1000;
    using Steady = std::chrono::steady_clock;
    const auto giveUpAt = Steady::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto slice = std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - Steady::now()).count();
      if (!headRead_) {
        const auto headLeft =
            std::chrono::ceil<std::chrono::milliseconds>(headDeadline_ - clock_.now()).count();
        slice = std::min<decltype(slice)>({slice, headLeft, kClockCheckMs});
      }
      if (wait(POLLIN, static_cast<int>(std::max<decltype(slice)>(slice, 0)))) return true;
      if (Steady::now() >= giveUpAt || (!headRead_ && clock_.now() >= headDeadline_)) return false;
    }
  }
  bool wait(short events, int timeoutMs) const {
    PollEntry entry{};
    entry.fd = sock_;
    entry.events = events;
    return pollSocket(&entry, timeoutMs) > 0;
  }
  bool fill() {
    if (!waitForBytes(readTimeoutMs_)) {
      ended_ = ended_ || !headRead_;  // a connection whose head broke off is not read on
      return false;
    }
    const auto n = ::recv(sock_, buffer_.data(), static_cast<int>(buffer_.size()), 0);
    if (n <= 0) return false;
    start_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }

  socket_t sock_;
  const Clock& clock_;
  int readTimeoutMs_;
  int writeTimeoutMs_;
  std::array<char, 4096> buffer_{};
  size_t start_ = 0;
  size_t end_ = 0;
  std::uint64_t used_ = 0;
  std::uint64_t allowance_ = BoundedServer::kMaxHeadBytes;
  Clock::TimePoint headDeadline_{};
  bool headRead_ = false;
  bool ended_ = false;
};

// The body length a request announces; 0 without one, the largest number for one that does not parse
// (httplib refuses such a request anyway).
std::uint64_t declaredLength(const httplib::Request& request) {
  if (!request.has_header("Content-Length")) return 0;
  const std::string value = request.get_header_value("Content-Length");
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  return ec == std::errc() && end == value.data() + value.size() ? length : UINT64_MAX;
}

// The stream of the connection this thread serves (handlers run on it).
thread_local BoundedStream* currentStream = nullptr;

}  // namespace

void BoundedServer::allowBody(std::uint64_t bytes) {
  if (currentStream) currentStream->allowBody(bytes);
}

void BoundedServer::endConnection() {
  if (currentStream) currentStream->endConnection();
}

void exclusivePortOptions(socket_t sock) {
  int yes = 1;
#ifdef _WIN32
  ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
  // Lets a restarted program listen again on a port whose last connections are still closing.
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

int BoundedServer::admitBody(const httplib::Request& request, std::uint64_t limit, bool streamed) {
  const bool unknownLength = request.has_header("Transfer-Encoding");
  if (declaredLength(request) > limit || (unknownLength && !streamed)) {
    endConnection();  // its body is not read, so nothing after it can be
    return unknownLength ? 411 : 413;
  }
  allowBody(unknownLength ? limit + limit / 8 : limit);
  return 0;
}

BoundedServer::BoundedServer(Clock& clock, ConnectionLimits limits) : clock_(clock), limits_(limits) {
  set_socket_options(exclusivePortOptions);
  new_task_queue = [this] { return new ConnectionQueue(clock_, limits_.workers, limits_.maxConnections); };
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  const ConnectionQueue::Admission* admission = ConnectionQueue::current();
  if (admission && admission->turnedAway) {
    closeSocket(sock);
    return false;
  }
  BoundedStream stream(sock, clock_, milliseconds(read_timeout_sec_, read_timeout_usec_),
                       milliseconds(write_timeout_sec_, write_timeout_usec_));
  currentStream = &stream;
  Clock::TimePoint waitingSince = admission ? admission->acceptedAt : clock_.now();
  bool ok = true;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    stream.startRequest(waitingSince + limits_.headTime);
    if (!stream.waitForRequest(static_cast<int>(keep_alive_timeout_sec_ * 1000))) break;
    bool closed = false;
    ok = process_request(stream, left == 1, closed, [&stream](httplib::Request&) { stream.endHead(); });
    if (!ok || closed || stream.ended()) break;
    waitingSince = clock_.now();
  }
  currentStream = nullptr;
  closeSocket(sock);
  return ok;
}

}  // namespace vidrella::web
