// What a protocol call comes to, as its result tells it: the kind of failure and the words that go with
// it (the browser's own, or ours), over a pipe whose browser end the test plays.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "browser/cdp_connection.h"

namespace vidrella::browser {

// Runs a real CdpConnection against an in-memory pipe and checks what each call's result reports.
// play() joins a PlayedPipe, a started connection and one page session; a call's message goes into
// write(), the test's answer function decides the reply, and read() hands that reply back to the
// connection. An answer of nullopt plays silence, which is how the timeout and dead-browser cases
// come about. PrintTo lets gtest show a FailureKind in words, with None spelled out here instead
// of passed to failureKindText.
void PrintTo(FailureKind kind, std::ostream* out) {
  *out << (kind == FailureKind::None ? "none" : failureKindText(kind));
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The browser's end of the pipe: each message we send is answered by `answer` (nothing for nullopt).
class PlayedPipe final : public MessagePipe {
 public:
  using Answer = std::function<std::optional<json>(const json& sent)>;
  explicit PlayedPipe(Answer answer) : answer_(std::move(answer)) {}

  // The answer function runs here, on the calling thread and with mutex_ held, so it must not call
  // back into the pipe: the mutex is not recursive.
  bool write(std::string_view message) override {
    std::lock_guard lock(mutex_);
    if (shut_ || refuseWrites) return false;
    if (auto reply = answer_(json::parse(message))) queue_.push_back(reply->dump());
    changed_.notify_all();
    return true;
  }
  std::optional<std::string> read() override {
    std::unique_lock lock(mutex_);
    // Shutdown ends the wait, but replies already queued are still handed out first; nullopt comes
    // only once the queue is empty.
    changed_.wait(lock, [this] { return shut_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    std::string message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  void shutdown() override {
    std::lock_guard lock(mutex_);
    shut_ = true;
    changed_.notify_all();
  }

  // Set without the lock, though write() reads it under the lock, so it must be in place before
  // the connection starts.
  bool refuseWrites = false;  // set before the first call

 private:
  Answer answer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool shut_ = false;
};

json reply(const json& sent, json result) {
  json message = {{"id", sent["id"]}, {"result", std::move(result)}};
  // The session id is echoed only when the request had one: page calls carry it, browser-level
  // calls do not.
  if (sent.contains("sessionId")) message["sessionId"] = sent["sessionId"];
  return message;
}

json errorReply(const json& sent, std::string words) {
  json message = {{"id", sent["id"]}, {"error", {{"code", -32000}, {"message", std::move(words)}}}};
  if (sent.contains("sessionId")) message["sessionId"] = sent["sessionId"];
  return message;
}

// Without the session check, a page's own Browser.getVersion call would also count as the probe.
bool isProbe(const json& sent) {
  return sent["method"] == "Browser.getVersion" && !sent.contains("sessionId");
}

struct Played {
  std::shared_ptr<CdpConnection> connection;
  std::shared_ptr<CdpSession> page;
  // Borrowed: the connection owns the pipe, so this is valid only as long as the connection lives.
  PlayedPipe* pipe = nullptr;
};

Played play(PlayedPipe::Answer answer, bool refuseWrites = false) {
  auto pipe = std::make_unique<PlayedPipe>(std::move(answer));
  pipe->refuseWrites = refuseWrites;
  Played played;
  // The raw pointer has to be taken before the move below, which leaves `pipe` null.
  played.pipe = pipe.get();
  played.connection = std::make_shared<CdpConnection>(std::move(pipe), 50ms);
  played.connection->start(nullptr);
  played.page = played.connection->addSession("S1");
  return played;
}

// Every answer is a result; the browser answers the probe unless a case says it leads nowhere.
PlayedPipe::Answer answering(std::function<std::optional<json>(const json&)> page) {
  // The probe is answered before `page` sees the message, so a silent page ends as Timeout and not
  // as BrowserGone. `page` is captured by value because the returned function outlives this call.
  return [page](const json& sent) -> std::optional<json> {
    if (isProbe(sent)) return reply(sent, {{"product", "Chrome/1"}});
    return page(sent);
  };
}

TEST(CdpConnectionTest, AnAnswerCarriesItsResult) {
  Played p = play(answering([](const json& sent) { return reply(sent, {{"value", 42}}); }));
  CdpResult r = p.page->call("Runtime.evaluate", json::object(), 1min);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(r.value(), (json{{"value", 42}}));
}

TEST(CdpConnectionTest, EachFailureCarriesItsKindAndWords) {
  struct Case {
    const char* name;
    PlayedPipe::Answer answer;
    bool refuseWrites;
    std::function<void(Played&)> before;  // what happens before the call
    // The stop is requested before the call begins, so the token is already signalled when the
    // call gets it.
    bool stopped;
    FailureKind kind;
    std::string words;
  };
  const auto nothing = [](Played&) {};
  const auto silentPage = answering([](const json&) { return std::nullopt; });
  // Five rows share the silent page and differ only in what else happens, so the kind must come
  // from that event. The last row leaves even the probe unanswered, which turns the same silence
  // from Timeout into BrowserGone.
  const Case cases[] = {
      {"the browser refuses",
       answering([](const json& sent) { return errorReply(sent, "Cannot find context"); }), false, nothing,
       false, FailureKind::Protocol, "Cannot find context"},
      {"a busy page", silentPage, false, nothing, false, FailureKind::Timeout, "timed out"},
      {"stopped", silentPage, false, nothing, true, FailureKind::Stopped, "stopped"},
      {"the pipe takes nothing", silentPage, true, nothing, false, FailureKind::BrowserGone, "pipe closed"},
      {"the page crashed", silentPage, false,
       [](Played& p) { p.connection->removeSession("S1", "page crashed"); }, false, FailureKind::PageClosed,
       "page crashed"},
      {"the browser ended", silentPage, false,
       [](Played& p) {
         // The connection learns of the shutdown on its own time. Calling before the session has
         // failed could meet the refused write first and report "pipe closed" instead of "browser
         // closed".
         p.pipe->shutdown();
         while (!p.page->failed()) std::this_thread::yield();
       },
       false, FailureKind::BrowserGone, "browser closed"},
      {"nothing answers, not even the browser", [](const json&) { return std::nullopt; }, false, nothing,
       false, FailureKind::BrowserGone, std::string(kNotAnswering)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Played p = play(c.answer, c.refuseWrites);
    c.before(p);
    std::stop_source stop;
    if (c.stopped) stop.request_stop();
    CdpResult r = p.page->call("Runtime.evaluate", json::object(), 50ms, stop.get_token());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failure(), c.kind) << r.reason();
    EXPECT_EQ(r.message(), c.words);
    p.connection->close();
  }
}

// A connection that leads nowhere is closed after the probe: every further call fails at once as gone.
TEST(CdpConnectionTest, AfterAnUnansweredProbeEveryCallFailsAtOnceAsGone) {
  Played p = play([](const json&) { return std::nullopt; });
  EXPECT_EQ(p.page->call("Page.reload", json::object(), 50ms).failure(), FailureKind::BrowserGone);
  EXPECT_TRUE(p.connection->closed());
  // A session can still be added after the close; its calls fail with the same kind as those of
  // older sessions.
  auto later = p.connection->addSession("S2");
  CdpResult r = later->call("Runtime.evaluate", json::object(), 1min);
  EXPECT_EQ(r.failure(), FailureKind::BrowserGone) << r.reason();
  EXPECT_EQ(p.connection->rootSession()->call("Browser.getVersion", json::object(), 1min).failure(),
            FailureKind::BrowserGone);
}

// A call that timed out on a browser that still answers leaves the connection as it was.
TEST(CdpConnectionTest, ABusyPageLeavesTheConnectionOpen) {
  // Both locals are captured by reference and declared before `p`, so they outlive the connection
  // that uses them.
  bool slow = true;
  std::mutex mutex;
  Played p = play(answering([&](const json& sent) -> std::optional<json> {
    std::lock_guard lock(mutex);
    if (slow) return std::nullopt;
    return reply(sent, json::object());
  }));
  EXPECT_EQ(p.page->call("Page.reload", json::object(), 50ms).failure(), FailureKind::Timeout);
  EXPECT_FALSE(p.connection->closed());
  {
    // The block releases the lock before the next call; the answer function takes the same mutex
    // and would otherwise never get it.
    std::lock_guard lock(mutex);
    slow = false;
  }
  EXPECT_TRUE(p.page->call("Page.reload", json::object(), 1min).ok());
}

}  // namespace
}  // namespace vidrella::browser
