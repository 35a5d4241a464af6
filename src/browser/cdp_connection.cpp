/*
 * Matches commands sent to a browser with the replies that come back on another thread. A call
 * takes a number, files a pending record under it, writes the message and sleeps; the reading
 * thread parses what arrives, finds the session by its id and either completes the record or runs
 * the event handler. Sessions hold the connection weakly while the connection owns them, so no
 * cycle keeps either alive. start must come before any use of the root session, which it creates
 * along with the thread. When reading ends, every session fails and its waiting callers wake.
 */
#include "browser/cdp_connection.h"

#include "common/stop_wait.h"
namespace vidrella::browser {

using nlohmann::json;

CdpSession::CdpSession(std::weak_ptr<CdpConnection> connection, std::string id)
    : connection_(std::move(connection)), id_(std::move(id)) {}

namespace {
constexpr std::string_view kTimedOut = "timed out";

CdpResult failedWith(FailureKind kind, std::string_view words) {
  return CdpResult::failed(kind, std::string(words));
}
}  // namespace

// A timeout alone does not tell a busy page from a dead connection, so stillAnswers is asked
// before the caller hears of it. The caller may thus wait longer than `timeout`: 10 s for the
// command and, with the default probe, up to about 5 s more. A requested stop skips the probe.
CdpResult CdpSession::call(std::string_view method, json params, std::chrono::milliseconds timeout,
                           std::stop_token stop, OnTimeout onTimeout) {
  CdpResult result = exchange(method, std::move(params), timeout, stop);
  if (result.failure() == FailureKind::Timeout && onTimeout == OnTimeout::AskBrowser &&
      !stop.stop_requested()) {
    if (auto connection = connection_.lock(); connection && !connection->stillAnswers())
      return failedWith(FailureKind::BrowserGone, kNotAnswering);
  }
  return result;
}

CdpResult CdpSession::exchange(std::string_view method, json params, std::chrono::milliseconds timeout,
                               std::stop_token stop) {
  auto connection = connection_.lock();
  if (!connection) return failedWith(FailureKind::BrowserGone, "connection gone");
  if (stop.stop_requested()) return failedWith(FailureKind::Stopped, "stopped");
  int id = connection->nextId();
  auto pending = std::make_shared<Pending>();
  {
    // The failure check and the filing share one lock: fail either finds this record and completes
    // it, or has already set the kind seen here. Filing comes before sending because the reply can
    // arrive before send returns.
    std::lock_guard lock(mutex_);
    if (failureKind_ != FailureKind::None) return failedWith(failureKind_, failure_);
    pending_[id] = pending;
  }
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!id_.empty()) message["sessionId"] = id_;
  if (!connection->send(message)) {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
    return failedWith(FailureKind::BrowserGone, "pipe closed");
  }
  // The wait can last the whole timeout; holding the connection through it would put off its
  // destruction until then.
  connection.reset();

  std::unique_lock lock(mutex_);
  bool done = waitUnlessStopped(changed_, lock, stop, timeout, [&] { return pending->done; });
  pending_.erase(id);
  // A reply that came in is returned even when a stop was requested at the same moment.
  if (done) return std::move(pending->result);
  if (stop.stop_requested()) return failedWith(FailureKind::Stopped, "stopped");
  return failedWith(FailureKind::Timeout, kTimedOut);
}

bool CdpSession::post(std::string_view method, json params) {
  auto connection = connection_.lock();
  if (!connection || failed()) return false;
  json message = {{"id", connection->nextId()}, {"method", method}, {"params", std::move(params)}};
  if (!id_.empty()) message["sessionId"] = id_;
  return connection->send(message);
}

void CdpSession::setEventHandler(EventHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void CdpSession::fail(FailureKind kind, const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    // The first failure is kept: a session failed as PageClosed still says so after the browser
    // closes.
    if (failureKind_ == FailureKind::None) {
      failureKind_ = kind;
      failure_ = reason.empty() ? "failed" : reason;
    }
    for (auto& [id, pending] : pending_) {
      // This record has its reply, though its caller may not have woken yet; the reply stands.
      if (pending->done) continue;
      pending->done = true;
      pending->result = failedWith(failureKind_, failure_);
    }
  }
  changed_.notify_all();
}

bool CdpSession::failed() const {
  std::lock_guard lock(mutex_);
  return failureKind_ != FailureKind::None;
}

void CdpSession::receiveReply(int id, const json& message) {
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second->done) return;  // the caller gave up already
    if (auto error = message.find("error"); error != message.end())
      it->second->result =
          failedWith(FailureKind::Protocol, memberOr(*error, "message", std::string("error")));
    else
      it->second->result = member(message, "result");
    it->second->done = true;
  }
  changed_.notify_all();
}

void CdpSession::receiveEvent(const std::string& method, const json& params) {
  // The handler is copied and then run without the lock, as it may call post on this session,
  // which takes the same mutex through failed.
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(method, params);
}

CdpConnection::CdpConnection(std::unique_ptr<MessagePipe> pipe, std::chrono::milliseconds probe)
    : pipe_(std::move(pipe)), probe_(probe) {}

CdpConnection::~CdpConnection() {
  close();
}

void CdpConnection::start(std::function<void()> onClosed) {
  // weak_from_this needs a shared_ptr owner, so this cannot happen in the constructor. The thread
  // starts last because it uses the fields set before it.
  root_ = std::make_shared<CdpSession>(weak_from_this(), "");
  sessions_[""] = root_;
  onClosed_ = std::move(onClosed);
  reader_ = std::thread([this] { readLoop(); });
}

std::shared_ptr<CdpSession> CdpConnection::addSession(const std::string& sessionId) {
  auto created = std::make_shared<CdpSession>(weak_from_this(), sessionId);
  std::lock_guard lock(sessionsMutex_);
  // closed_ is set before failAll copies the map under this lock, so a session added during
  // closing is either in that copy or failed here.
  if (closed_) created->fail(FailureKind::BrowserGone, "browser closed");
  sessions_[sessionId] = created;
  return created;
}

void CdpConnection::removeSession(const std::string& sessionId, const std::string& reason) {
  std::shared_ptr<CdpSession> removed;
  {
    std::lock_guard lock(sessionsMutex_);
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end() || sessionId.empty()) return;
    removed = it->second;
    sessions_.erase(it);
  }
  removed->fail(FailureKind::PageClosed, reason);
}

void CdpConnection::close() {
  if (pipe_) pipe_->shutdown();
  // The shutdown comes first so that the reading loop ends and the join can return; a thread
  // cannot join itself, hence the id check.
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

// A command went unanswered: the page may only be busy, or the connection may lead nowhere any more (a
// Grid keeps the DevTools socket of a deleted session open and answers nothing on it). The browser's own
// session answers a version query at once while the browser lives; when that too stays unanswered, the
// connection is closed, so that every call on it fails at once instead of waiting out its own timeout.
bool CdpConnection::stillAnswers() {
  if (closed_) return false;
  // exchange rather than call: a call that timed out would come back here and ask again.
  CdpResult answer = root_->exchange("Browser.getVersion", json::object(), probe_, {});
  if (answer.ok()) return true;
  // Unanswered, or the question could not even be sent; a browser that answers with an error lives.
  if (answer.failure() == FailureKind::Timeout ||
      (answer.failure() == FailureKind::BrowserGone && !closed_)) {
    closed_ = true;
    failAll(std::string(kNotAnswering));
    pipe_->shutdown();  // the reading thread ends and tells that the browser is gone
  }
  return !closed_;
}

bool CdpConnection::send(const json& message) {
  if (closed_) return false;
  // Invalid UTF-8 is replaced instead of making dump throw.
  std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  std::lock_guard lock(writeMutex_);
  return pipe_->write(text);
}

void CdpConnection::readLoop() {
  while (auto message = pipe_->read()) dispatch(*message);
  closed_ = true;
  failAll("browser closed");
  if (onClosed_) onClosed_();
}

std::shared_ptr<CdpSession> CdpConnection::session(const std::string& id) const {
  std::lock_guard lock(sessionsMutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

void CdpConnection::dispatch(const std::string& text) try {
  // With exceptions off, broken text parses to a discarded value, which is no object and is
  // dropped.
  json message = json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  auto target = session(memberOr(message, "sessionId", std::string()));
  if (!target) return;
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    target->receiveReply(id->get<int>(), message);
  } else if (auto method = message.find("method"); method != message.end() && method->is_string()) {
    static const json kNoParams = json::object();
    auto params = message.find("params");
    target->receiveEvent(method->get<std::string>(), params != message.end() ? *params : kNoParams);
  }
} catch (const std::exception&) {
  // A message we cannot take apart is dropped; the reading thread must go on.
}

void CdpConnection::failAll(const std::string& reason) {
  std::map<std::string, std::shared_ptr<CdpSession>, std::less<>> all;
  {
    std::lock_guard lock(sessionsMutex_);
    all = sessions_;
  }
  for (auto& [id, s] : all) s->fail(FailureKind::BrowserGone, reason);
}

}  // namespace vidrella::browser
