#pragma once
// The DevTools protocol over one browser's pipe. CdpConnection only reads messages on its own thread and
// routes them by session id; each CdpSession (the browser itself, or one attached target) owns its
// pending calls and fails them all at once when its target dies or the pipe closes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "browser/browser_process.h"
#include "browser/driver_result.h"

namespace vidrella::browser {

// Reading protocol messages without exceptions: a member that is missing, or of another type than
// asked for, gives the fallback.
inline const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

template <typename T>
T memberOr(const nlohmann::json& object, std::string_view key, T fallback) {
  const nlohmann::json& m = member(object, key);
  if constexpr (std::is_same_v<T, std::string>) {
    return m.is_string() ? m.get<std::string>() : fallback;
  } else if constexpr (std::is_same_v<T, bool>) {
    return m.is_boolean() ? m.get<bool>() : fallback;
  } else {
    return m.is_number() ? m.get<T>() : fallback;
  }
}

// How long the browser's own session may take to answer, after a command went unanswered, before the
// connection counts as leading nowhere.
inline constexpr std::chrono::milliseconds kAnswerProbe{5000};
// The error of every call on a connection that stopped answering.
inline constexpr std::string_view kNotAnswering = "browser not answering";

// A command's reply: its "result" when ok; otherwise the kind of failure with the browser's words (its
// error message, or ours for a failure on this side: "timed out", "page closed", "browser closed", ...).
using CdpResult = DriverResult<nlohmann::json>;

class CdpConnection;

class CdpSession {
 public:
  using EventHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;

  CdpSession(std::weak_ptr<CdpConnection> connection, std::string id);

  // What a command without a reply in time says of the connection.
  enum class OnTimeout {
    AskBrowser,  // ask the browser whether it still answers; when not, the whole connection is closed
    JustFail,    // nothing (the browser is being closed)
  };
  // Sends a command and waits for its reply, at most `timeout`, and not after `stop` is requested.
  CdpResult call(std::string_view method, nlohmann::json params, std::chrono::milliseconds timeout,
                 std::stop_token stop = {}, OnTimeout onTimeout = OnTimeout::AskBrowser);
  // Sends a command without waiting for its reply (the reply is dropped); usable on the reading thread.
  bool post(std::string_view method, nlohmann::json params);
  // Events of this session go to `handler`, on the connection's reading thread. Set before the
  // session's target can send any.
  void setEventHandler(EventHandler handler);
  // Fails every pending and every later call with `kind` and `reason`.
  void fail(FailureKind kind, const std::string& reason);
  bool failed() const;
  const std::string& id() const { return id_; }

 private:
  friend class CdpConnection;
  struct Pending {
    bool done = false;
    CdpResult result;
  };
  CdpResult exchange(std::string_view method, nlohmann::json params, std::chrono::milliseconds timeout,
                     std::stop_token stop);
  void receiveReply(int id, const nlohmann::json& message);
  void receiveEvent(const std::string& method, const nlohmann::json& params);

  std::weak_ptr<CdpConnection> connection_;
  const std::string id_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<int, std::shared_ptr<Pending>> pending_;
  FailureKind failureKind_ = FailureKind::None;  // set once failed
  std::string failure_;
  EventHandler handler_;
};

class CdpConnection : public std::enable_shared_from_this<CdpConnection> {
 public:
  explicit CdpConnection(std::unique_ptr<MessagePipe> pipe, std::chrono::milliseconds probe = kAnswerProbe);
  ~CdpConnection();
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;

  // Starts the reading thread; `onClosed` runs on it once the pipe has closed (all sessions failed).
  void start(std::function<void()> onClosed);
  // The browser's own session (no session id).
  std::shared_ptr<CdpSession> rootSession() const { return root_; }
  // Registers the session of a newly attached target; messages for it are routed from now on.
  std::shared_ptr<CdpSession> addSession(const std::string& sessionId);
  // Fails the session (its page is gone) and stops routing to it.
  void removeSession(const std::string& sessionId, const std::string& reason);
  bool closed() const { return closed_; }
  // false, with the connection closed, when the browser's own session leaves a question unanswered
  // for the probe time.
  bool stillAnswers();
  // Shuts the pipe down and waits for the reading thread (not callable from it).
  void close();

 private:
  friend class CdpSession;
  int nextId() { return ++lastId_; }
  bool send(const nlohmann::json& message);
  void readLoop();
  void dispatch(const std::string& text);
  std::shared_ptr<CdpSession> session(const std::string& id) const;
  void failAll(const std::string& reason);

  std::unique_ptr<MessagePipe> pipe_;
  const std::chrono::milliseconds probe_;
  std::shared_ptr<CdpSession> root_;
  std::atomic<int> lastId_{0};
  std::atomic<bool> closed_{false};
  std::mutex writeMutex_;
  mutable std::mutex sessionsMutex_;
  std::map<std::string, std::shared_ptr<CdpSession>, std::less<>> sessions_;
  std::function<void()> onClosed_;
  std::thread reader_;
};

}  // namespace vidrella::browser
