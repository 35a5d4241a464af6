// Boost.Beast does the handshake and the framing. asio objects are not safe to share between threads, so
// each connection's are used only on one thread of its own, which runs its io_context; read(), write()
// and shutdown() reach it through posted handlers and hand messages over under a mutex.
#include "browser/websocket_pipe.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#ifdef VIDRELLA_WEBSOCKET_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#endif

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "common/stop_wait.h"
#include "common/web_address.h"

namespace vidrella::browser {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

// How long the closing handshake may take once the peer started it.
constexpr auto kCloseLimit = std::chrono::seconds(10);
// A reading buffer grown past this by a large message is given back afterwards.
constexpr std::size_t kKeptBufferBytes = std::size_t{1} << 20;

struct Address {
  bool secure = false;
  std::string host;  // without the brackets of an IPv6 address
  std::string port;
  std::string target = "/";  // path and query

  // host:port, as the Host header carries it.
  std::string authority() const { return hostInAddress(host) + ":" + port; }
};

// The address is not repeated in the errors: its query may carry a token.
std::optional<Address> parseAddress(std::string_view url, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = "bad WebSocket address: " + why;
    return std::nullopt;
  };
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return fail("it holds spaces or control characters");
  }
  std::optional<WebAddress> parts = WebAddress::parse(url);
  if (!parts || (parts->scheme != "ws" && parts->scheme != "wss"))
    return fail("it starts with neither ws:// nor wss://");
  Address address;
  address.secure = parts->scheme == "wss";
  if (!parts->path.empty() || parts->query)
    address.target = (parts->path.empty() ? "/" : parts->path) + (parts->query ? "?" + *parts->query : "");
  if (parts->user)
    return fail("a user name or password in the address is not supported (send an Authorization header)");
  if (parts->hostFault == HostFault::UnclosedBracket)
    return fail("an IPv6 address without its closing bracket");
  if (parts->hostFault == HostFault::TextAfterBracket) return fail("text after the IPv6 address");
  if (parts->host.empty()) return fail("no host");
  const std::string port = parts->port.value_or("");
  if (!port.empty() && !portNumber(port)) return fail("the port is not a number from 1 to 65535");
  address.host = parts->host;
  address.port = port.empty() ? std::to_string(defaultPort(parts->scheme)) : port;
  return address;
}

// Header names and values that could not split the request into other headers or another request.
bool validHeaders(const Headers& headers, std::string& error) {
  // The symbols that HTTP allows in a header name besides letters and digits.
  static constexpr std::string_view kNameSymbols = "!#$%&'*+-.^_`|~";
  for (const auto& [name, value] : headers) {
    bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             kNameSymbols.find(c) != std::string_view::npos;
    });
    if (!nameOk) {
      error = "a header name for the WebSocket connection is not valid";
      return false;
    }
    bool valueOk = std::none_of(value.begin(), value.end(), [](char c) {
      auto u = static_cast<unsigned char>(c);
      // CR, LF and NUL are refused here; a tab and bytes from 0x80 up may stand in a value.
      return (u < 0x20 && u != '\t') || u == 0x7f;
    });
    if (!valueOk) {
      // The name has passed its own check and can be shown; the value is left out, as it may be a
      // credential.
      error = "the value of the header " + name + " holds a line break or another control character";
      return false;
    }
  }
  return true;
}

// Notes when a write last moved bytes: the socket below the WebSocket reports every part it sends.
class WriteProgress {
 public:
  Clock::time_point lastProgress() const { return lastProgress_; }
  void restart() { lastProgress_ = Clock::now(); }

 private:
  // Beast calls the private members below through this friend class; together they make up the
  // rate policy it expects of a stream.
  friend class beast::rate_policy_access;
  // Neither direction is ever limited: the policy watches the traffic and does not slow it.
  std::size_t available_read_bytes() const noexcept { return std::numeric_limits<std::size_t>::max(); }
  std::size_t available_write_bytes() const noexcept { return std::numeric_limits<std::size_t>::max(); }
  void transfer_read_bytes(std::size_t) noexcept {}
  void transfer_write_bytes(std::size_t n) noexcept {
    if (n > 0) lastProgress_ = Clock::now();
  }
  void on_timer() noexcept {}

  Clock::time_point lastProgress_{};
};

using Socket = beast::basic_stream<tcp, net::any_io_executor, WriteProgress>;

// Picks the stream type at compile time, so that one WebSocketPipe serves both kinds of address;
// they differ by the TLS layer between the WebSocket and the socket.
template <bool kSecure>
struct Transport {
  using Stream = websocket::stream<Socket>;
};
#ifdef VIDRELLA_WEBSOCKET_TLS
template <>
struct Transport<true> {
  using Stream = websocket::stream<net::ssl::stream<Socket>>;
};
#endif

// Keeps a connection whose peer vanished without a word (a cable pulled, a machine gone) from looking
// open for hours: the system probes an idle connection and gives up after about two minutes.
void probeWhenIdle(tcp::socket& socket) {
  // The connection works without these options, so a system that refuses one of them does not make
  // it fail.
  beast::error_code ignored;
  // Sends small messages at once instead of holding them back to be joined with later ones.
  socket.set_option(tcp::no_delay(true), ignored);
  socket.set_option(net::socket_base::keep_alive(true), ignored);
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
  // The first probe goes out after 60 s of silence, then one every 10 s, and six without an answer
  // end the connection: 60 + 6 * 10 = 120 s.
  socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>(60), ignored);
  socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>(10), ignored);
  socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>(6), ignored);
#endif
}

// One connection with its own io_context and thread. Callers touch only what mutex_ guards and
// post the rest; handlers on the thread do the socket work and report back through changed_. A
// connection ends through end(), and handlers test ended_ before they go on.
template <bool kSecure>
class WebSocketPipe final : public MessagePipe {
 public:
  WebSocketPipe(Address address, const WebSocketLimits& limits)
      : address_(std::move(address)), limits_(limits), work_(net::make_work_guard(io_)), stallTimer_(io_) {
#ifdef VIDRELLA_WEBSOCKET_TLS
    if constexpr (kSecure) {
      tls_.emplace(net::ssl::context::tls_client);
      beast::error_code ignored;  // without the system's store, verification fails with its own reason
      tls_->set_default_verify_paths(ignored);
      ws_.emplace(io_, *tls_);
    } else {
      ws_.emplace(io_);
    }
#else
    ws_.emplace(io_);
#endif
    // Started last, once the stream exists for the handlers to use. The work guard keeps io_.run()
    // from returning while nothing is posted yet.
    thread_ = std::thread([this] { runIo(); });
  }

  ~WebSocketPipe() override {
    // Posted, so that the socket is closed on its own thread. Without stop() the work guard would
    // keep run() going and join() would never return; after join() no handler can use the members
    // being destroyed. No other thread may still be in read() or write() by then.
    net::post(io_, [this] {
      end("closed");
      io_.stop();
    });
    thread_.join();
  }

  // Connects to one of `endpoints` and does the handshakes; false with the reason in `error`.
  bool open(std::vector<tcp::endpoint> endpoints, Headers headers, Clock::time_point deadline,
            const std::stop_token& stop, std::string& error) {
    net::post(io_, [this, endpoints = std::move(endpoints), headers = std::move(headers)]() mutable {
      connect(std::move(endpoints), std::move(headers));
    });
    // Negative when the lookup has used up the time; the wait below then gets 0 and only looks at
    // the state.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::unique_lock lock(mutex_);
    bool settled = waitUnlessStopped(changed_, lock, stop, std::max(left, std::chrono::milliseconds(0)),
                                     [this] { return state_ != State::connecting; });
    // A peer may have sent its messages and gone already: they are still there to read.
    if (opened_) return true;
    // Leaving the connecting state without opened_ means that end() ran, so failure_ holds its
    // reason. In the other two cases the attempt is still under way, and it ends when the caller
    // destroys the pipe.
    if (settled) {
      error = failure_;
    } else if (stop.stop_requested()) {
      error = "stopped while connecting to " + address_.authority();
    } else {
      error = "no WebSocket connection to " + address_.authority() + " within the time allowed";
    }
    return false;
  }

  // Blocks until the message has been written whole or the connection has ended. Calls from
  // several threads line up in outgoing_.
  bool write(std::string_view message) override {
    // Shared with the handlers, since the write may outlive this call: when end() marks the
    // message done, write() returns while the socket operation can still refer to its text.
    auto pending = std::make_shared<PendingWrite>();
    pending->message.assign(message);
    {
      // Only an early refusal: the connection can end as soon as the lock is released, and
      // enqueue() then settles the message as failed.
      std::lock_guard lock(mutex_);
      if (shut_ || state_ != State::open) return false;
    }
    net::post(io_, [this, pending] { enqueue(pending); });
    std::unique_lock lock(mutex_);
    // Needs no time limit of its own: the write completes or end() fails it, and watchWrite() ends
    // a connection that takes nothing.
    changed_.wait(lock, [&] { return pending->done; });
    return pending->ok;
  }

  std::optional<std::string> read() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return shut_ || !incoming_.empty() || state_ == State::closed; });
    // After shutdown() messages still queued are dropped; after an end from the peer they are
    // handed out first, and nullopt follows once the queue is empty.
    if (shut_ || incoming_.empty()) return std::nullopt;
    std::string message = std::move(incoming_.front());
    incoming_.pop_front();
    return message;
  }

  // May be called from another thread and more than once. Setting shut_ releases readers at once,
  // while writers are released when end() has run on the connection's thread.
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (shut_) return;
      shut_ = true;
    }
    changed_.notify_all();
    net::post(io_, [this] { end("shut down"); });
  }

 private:
  struct PendingWrite {
    std::string message;
    bool done = false;  // guarded by mutex_
    bool ok = false;
  };
  // Moves forward only: from connecting to open to closed, or straight from connecting to closed.
  enum class State { connecting, open, closed };

  // Everything below runs on the connection's own thread.

  void runIo() {
    // An exception thrown by a handler comes out of run(). The connection is then ended and run()
    // entered again, because handlers still queued, such as the destructor's stop(), have to run.
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        end(std::string("WebSocket connection failed: ") + e.what());
      }
    }
  }

  Socket& socket() {
    return beast::get_lowest_layer(*ws_);
  }

  // First link of the chain connect(), secureHandshake(), upgrade(), readNext(): each step is
  // started once the one before succeeded, and a failure calls end() and starts nothing more.
  void connect(std::vector<tcp::endpoint> endpoints, Headers headers) {
    if (ended_) return;
    socket().async_connect(
        endpoints, [this, headers = std::move(headers)](beast::error_code ec, const tcp::endpoint&) mutable {
          // Closing the socket makes a pending operation complete with an error. The reason has
          // been given by then, so the late result is dropped here and in the handlers below.
          if (ended_) return;
          if (ec) return end("cannot connect to " + address_.authority() + ": " + ec.message());
          probeWhenIdle(socket().socket());
          secureHandshake(std::move(headers));
        });
  }

  void secureHandshake(Headers headers) {
#ifdef VIDRELLA_WEBSOCKET_TLS
    if constexpr (kSecure) {
      auto& tls = ws_->next_layer();
      beast::error_code notAddress;
      // Parsed only to see whether the host is an address, since the server name extension of TLS
      // carries names and not addresses.
      net::ip::make_address(address_.host, notAddress);
      // The server name goes with the greeting (servers with many names pick the certificate by it),
      // and the certificate must be valid for it.
      if (notAddress) SSL_set_tlsext_host_name(tls.native_handle(), address_.host.c_str());
      // With verify_peer a certificate that fails its checks breaks off the handshake; the
      // callback adds the host name to the checks of the chain.
      tls.set_verify_mode(net::ssl::verify_peer);
      tls.set_verify_callback(net::ssl::host_name_verification(address_.host));
      tls.async_handshake(
          net::ssl::stream_base::client, [this, headers = std::move(headers)](beast::error_code ec) mutable {
            if (ended_) return;
            if (ec) {
              return end("the TLS handshake with " + address_.authority() + " failed: " + ec.message());
            }
            upgrade(std::move(headers));
          });
      return;
    }
#endif
    upgrade(std::move(headers));
  }

  void upgrade(Headers headers) {
    // No handshake limit, no idle limit and no pings.
    websocket::stream_base::timeout opening{websocket::stream_base::none(), websocket::stream_base::none(),
                                            false};
    ws_->set_option(opening);  // the caller's deadline bounds the opening handshake
    ws_->set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      // set() replaces a header of the same name, so a name listed twice is sent once, with its
      // later value.
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    // A larger message makes the read fail with message_too_big, which readEnding() puts into
    // words.
    ws_->read_message_max(limits_.maxMessageBytes);
    ws_->auto_fragment(false);  // one frame per message
    ws_->text(true);
    // The response is a member because it must live until the handler has run, which is after this
    // function returned.
    ws_->async_handshake(response_, address_.authority(), address_.target, [this](beast::error_code ec) {
      if (ended_) return;
      // The peer answered in HTTP but did not switch protocols, so its status is the useful part,
      // such as "403 Forbidden".
      if (ec == websocket::error::upgrade_declined) {
        return end(address_.authority() + " refused the WebSocket connection: " +
                   std::to_string(response_.result_int()) + " " + std::string(response_.reason()));
      }
      if (ec) return end("the WebSocket handshake with " + address_.authority() + " failed: " + ec.message());
      // Beast applies its handshake limit to the closing handshake as well, which is why
      // kCloseLimit goes in that place. An open connection may stay silent without limit.
      websocket::stream_base::timeout established{kCloseLimit, websocket::stream_base::none(), false};
      ws_->set_option(established);
      {
        std::lock_guard lock(mutex_);
        state_ = State::open;
        opened_ = true;
      }
      changed_.notify_all();
      readNext();
    });
  }

  // One read is under way at a time. Its handler queues the message and starts the next read
  // without waiting for read() to fetch it, so an end of the connection is noticed even when
  // nobody reads.
  void readNext() {
    ws_->async_read(incomingBuffer_, [this](beast::error_code ec, std::size_t) {
      if (ended_) return;
      if (ec) return end(readEnding(ec));
      std::string message = beast::buffers_to_string(incomingBuffer_.data());
      // The next async_read appends to what the buffer holds, so the message just copied has to be
      // removed first.
      incomingBuffer_.consume(incomingBuffer_.size());
      if (incomingBuffer_.capacity() > kKeptBufferBytes) incomingBuffer_.shrink_to_fit();
      {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(message));
      }
      changed_.notify_all();
      readNext();
    });
  }

  std::string readEnding(const beast::error_code& ec) {
    if (ec == websocket::error::closed) {
      std::string why(ws_->reason().reason.c_str());
      return address_.authority() + " closed the WebSocket connection" + (why.empty() ? "" : ": " + why);
    }
    if (ec == websocket::error::message_too_big) {
      // Shifting by 20 turns bytes into whole MB, rounded down: 67108864 gives 64.
      return "a message from " + address_.authority() + " was larger than " +
             std::to_string(limits_.maxMessageBytes >> 20) + " MB";
    }
    return "the WebSocket connection to " + address_.authority() + " ended: " + ec.message();
  }

  void enqueue(std::shared_ptr<PendingWrite> pending) {
    // Decides for good what write() could only guess, because ended_ changes on this same thread.
    if (ended_) {
      settle(*pending, false);
      return;
    }
    outgoing_.push_back(std::move(pending));
    // Beast allows one write at a time on a stream. A size above 1 means that the front message is
    // still going out, and its handler starts the next one.
    if (outgoing_.size() == 1) writeNext();
  }

  void writeNext() {
    // The message stays at the front until its write completes, so that end() finds it there and
    // fails it.
    std::shared_ptr<PendingWrite> pending = outgoing_.front();
    // Without this the quiet time since the previous write would count as a stall, and the first
    // wait could end a healthy connection.
    socket().rate_policy().restart();
    watchWrite(++writeNumber_);
    // The handler keeps the message alive until the write has let go of it, even once ended.
    ws_->async_write(net::buffer(pending->message), [this, pending](beast::error_code ec, std::size_t) {
      // The number moves on at the end of a write as well as at its start: the first write is 1,
      // its end makes it 2, the next write is 3. A timer handler that was already queued when
      // cancel() came sees a different number and does nothing.
      ++writeNumber_;
      stallTimer_.cancel();
      // end() has settled the message and emptied the queue, so pop_front() must not be reached.
      if (ended_) return;
      if (ec) return end("writing to " + address_.authority() + " failed: " + ec.message());
      outgoing_.pop_front();
      settle(*pending, true);
      if (!outgoing_.empty()) writeNext();
    });
  }

  // Ends the connection once write number `number` has moved no byte for the stall limit.
  void watchWrite(std::uint64_t number) {
    // Counted from the last byte moved, not from now. With a limit of 30 s and the last bytes sent
    // at second 10, the timer wakes at 30, finds 20 s of silence and is set again for second 40.
    stallTimer_.expires_at(socket().rate_policy().lastProgress() + limits_.writeStall);
    stallTimer_.async_wait([this, number](beast::error_code ec) {
      if (ec || ended_ || number != writeNumber_) return;
      if (Clock::now() - socket().rate_policy().lastProgress() >= limits_.writeStall) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.writeStall).count();
        return end(address_.authority() + " took no part of a message for " + std::to_string(seconds) + " s");
      }
      watchWrite(number);
    });
  }

  void settle(PendingWrite& pending, bool ok) {
    {
      // write() reads both fields under this mutex; setting them without it could let the waiting
      // thread miss the wake-up.
      std::lock_guard lock(mutex_);
      pending.done = true;
      pending.ok = ok;
    }
    changed_.notify_all();
  }

  // Closes the connection for good: reads give what already arrived and then nullopt, writes fail.
  void end(const std::string& reason) {
    if (ended_) return;
    // Set before the socket is closed, so that handlers completing because of the close find it
    // and leave. It also makes a second call do nothing, and the first reason stands.
    ended_ = true;
    socket().close();
    stallTimer_.cancel();
    {
      std::lock_guard lock(mutex_);
      state_ = State::closed;
      if (failure_.empty()) failure_ = reason;
      // Fails the messages still waiting in the queue along with the one being written, so that no
      // write() stays blocked.
      for (auto& pending : outgoing_) {
        pending->done = true;
        pending->ok = false;
      }
    }
    outgoing_.clear();
    changed_.notify_all();
  }

  const Address address_;
  const WebSocketLimits limits_;
  // Declared before the guard, the stream and the timer that are built on it, so that it is
  // destroyed after them. The TLS context stands before the stream for the same reason.
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> work_;
#ifdef VIDRELLA_WEBSOCKET_TLS
  std::optional<net::ssl::context> tls_;
#endif
  std::optional<typename Transport<kSecure>::Stream> ws_;
  net::steady_timer stallTimer_;
  beast::flat_buffer incomingBuffer_;
  websocket::response_type response_;
  // Used on the connection's thread only.
  std::deque<std::shared_ptr<PendingWrite>> outgoing_;  // the front one is being written
  std::uint64_t writeNumber_ = 0;
  // The connection thread's own mark of the end, read there without taking mutex_.
  bool ended_ = false;

  std::mutex mutex_;
  // open(), read() and write() all wait on this one, each for its own condition, so changes are
  // announced with notify_all(): notify_one() could wake the wrong waiter.
  std::condition_variable_any changed_;
  State state_ = State::connecting;  // these five are guarded by mutex_
  bool opened_ = false;              // the handshake succeeded (the state may be closed since)
  bool shut_ = false;
  std::string failure_;
  std::deque<std::string> incoming_;

  std::thread thread_;
};

// Host names are looked up on a thread of their own: the system's resolver cannot be interrupted, so a
// connect that gives up leaves the lookup to finish alone rather than waiting for it.
std::optional<std::vector<tcp::endpoint>> resolve(const Address& address, Clock::time_point deadline,
                                                  const std::stop_token& stop, std::string& error) {
  beast::error_code notAddress;
  net::ip::address literal = net::ip::make_address(address.host, notAddress);
  // parseAddress() has checked the port, so neither the conversion nor the cast can overflow.
  auto port = static_cast<unsigned short>(std::stoi(address.port));
  // A literal address needs no lookup and so no thread.
  if (!notAddress) return std::vector<tcp::endpoint>{tcp::endpoint(literal, port)};

  // Owned jointly by the waiting caller and the lookup thread. The last to let go frees it, so a
  // lookup that finishes after the caller gave up still writes into live memory.
  struct Lookup {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool done = false;
    std::vector<tcp::endpoint> endpoints;
    std::string error;
  };
  auto lookup = std::make_shared<Lookup>();
  // Host and port are copied into the thread, because the caller's address may be gone before the
  // lookup ends.
  std::thread([lookup, host = address.host, service = address.port] {
    std::vector<tcp::endpoint> endpoints;
    beast::error_code ec;
    try {
      net::io_context io;
      tcp::resolver resolver(io);
      for (const auto& entry : resolver.resolve(host, service, tcp::resolver::numeric_service, ec))
        endpoints.push_back(entry.endpoint());
    } catch (const std::exception&) {
      // An exception leaving the thread would end the whole program. As an error code it lets the
      // code below still set done and wake the caller.
      ec = net::error::no_memory;
    }
    {
      std::lock_guard lock(lookup->mutex);
      lookup->done = true;
      lookup->endpoints = std::move(endpoints);
      if (ec) lookup->error = ec.message();
    }
    lookup->changed.notify_all();
  }).detach();

  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  std::unique_lock lock(lookup->mutex);
  if (!waitUnlessStopped(lookup->changed, lock, stop, std::max(left, std::chrono::milliseconds(0)),
                         [&] { return lookup->done; })) {
    error = stop.stop_requested() ? "stopped while looking up " + address.host
                                  : "no answer for " + address.host + " within the time allowed";
    return std::nullopt;
  }
  if (lookup->endpoints.empty()) {
    error = "cannot find " + address.host + (lookup->error.empty() ? "" : ": " + lookup->error);
    return std::nullopt;
  }
  // The lookup thread writes nothing more once done is set, and the lock is still held here, so
  // the list can be moved out.
  return std::move(lookup->endpoints);
}

template <bool kSecure>
std::unique_ptr<MessagePipe> openPipe(const Address& address, std::vector<tcp::endpoint> endpoints,
                                      const Headers& headers, Clock::time_point deadline,
                                      const std::stop_token& stop, std::string& error,
                                      const WebSocketLimits& limits) {
  auto pipe = std::make_unique<WebSocketPipe<kSecure>>(address, limits);
  // A failed open() destroys the pipe on return, which closes the socket and joins its thread.
  if (!pipe->open(std::move(endpoints), headers, deadline, stop, error)) return nullptr;
  return pipe;
}

}  // namespace

std::unique_ptr<MessagePipe> connectWebSocket(const std::string& url, const Headers& headers,
                                              std::chrono::milliseconds timeout, std::stop_token stop,
                                              std::string& error) {
  return connectWebSocket(url, headers, timeout, std::move(stop), error, WebSocketLimits{});
}

std::unique_ptr<MessagePipe> connectWebSocket(const std::string& url, const Headers& headers,
                                              std::chrono::milliseconds timeout, std::stop_token stop,
                                              std::string& error, const WebSocketLimits& limits) {
  // One deadline covers the lookup, the connect and the handshakes: with a timeout of 10 s, a
  // lookup of 4 s leaves 6 s for the rest.
  const Clock::time_point deadline = Clock::now() + timeout;
  std::optional<Address> address = parseAddress(url, error);
  // Both checks come before the lookup, so a bad address or header causes no network traffic.
  if (!address || !validHeaders(headers, error)) return nullptr;
#ifndef VIDRELLA_WEBSOCKET_TLS
  if (address->secure) {
    error = "wss:// is not available in this build";
    return nullptr;
  }
#endif
  if (stop.stop_requested()) {
    error = "stopped before connecting to " + address->authority();
    return nullptr;
  }
  // Starting a thread or allocating memory can throw; the caller gets such a failure as nullptr
  // with its text, like the others.
  try {
    auto endpoints = resolve(*address, deadline, stop, error);
    if (!endpoints) return nullptr;
#ifdef VIDRELLA_WEBSOCKET_TLS
    if (address->secure)
      return openPipe<true>(*address, std::move(*endpoints), headers, deadline, stop, error, limits);
#endif
    return openPipe<false>(*address, std::move(*endpoints), headers, deadline, stop, error, limits);
  } catch (const std::exception& e) {
    error = std::string("cannot open a WebSocket connection: ") + e.what();
    return nullptr;
  }
}

}  // namespace vidrella::browser
