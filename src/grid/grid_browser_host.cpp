#include "grid/grid_browser_host.h"

#include <mutex>
#include <thread>

#include "browser/websocket_pipe.h"
#include "common/stop_wait.h"

namespace vidrella::grid {

using namespace std::chrono_literals;

namespace {

constexpr auto kConnectWait = 30s;
// How long a stopped start still waits for the Grid's answer to its session request.
constexpr auto kAnswerWaitAfterStop = 20s;

// One Grid session as the browser of an account's turn.
class GridBrowserHost final : public browser::BrowserHost {
 public:
  GridBrowserHost(std::shared_ptr<GridClient> client, std::string sessionId,
                  std::unique_ptr<browser::MessagePipe> pipe)
      : client_(std::move(client)), sessionId_(std::move(sessionId)), pipe_(std::move(pipe)) {}
  ~GridBrowserHost() override { kill(); }

  std::unique_ptr<browser::MessagePipe> takePipe() override { return std::move(pipe_); }
  long processId() const override { return 0; }
  bool waitForExit(std::chrono::milliseconds) override {
    std::lock_guard lock(mutex_);
    return deleted_;
  }
  void kill() override {
    std::lock_guard lock(mutex_);
    if (deleted_) return;
    std::string error;
    client_->deleteSession(sessionId_, error);
    deleted_ = true;  // a session the Grid did not delete now ends by its own idle timeout
  }
  bool remote() const override { return true; }
  std::optional<std::string> fileForBrowser(const std::string& localPath, std::stop_token stop,
                                            std::string& error) override {
    return client_->uploadFile(sessionId_, localPath, stop, error);
  }

 private:
  std::shared_ptr<GridClient> client_;
  const std::string sessionId_;
  std::unique_ptr<browser::MessagePipe> pipe_;
  std::mutex mutex_;
  bool deleted_ = false;
};

}  // namespace

GridBrowsers::GridBrowsers(GridAddress address, std::chrono::milliseconds grant)
    : client_(std::make_shared<GridClient>(address)), printable_(address.printable()), grant_(grant) {}

GridBrowsers::GridBrowsers(GridAddress address, std::chrono::milliseconds grant, Clock& clock)
    : client_(std::make_shared<GridClient>(address, clock)), printable_(address.printable()), grant_(grant) {}

nlohmann::json GridBrowsers::capabilities(const std::vector<std::string>& switches) {
  return {{"browserName", "chrome"},
          // Dialogs are the driver's to answer over DevTools; WebDriver must not dismiss them first.
          {"unhandledPromptBehavior", "ignore"},
          {"goog:chromeOptions", {{"args", switches}}}};
}

// Asks for a session. A stop does not abandon a request the Grid may be granting at that moment (its
// session would then run on, unseen, until the Grid's idle timeout): the answer is awaited a little
// longer, and a session it brings is deleted at once.
std::optional<GridSession> GridBrowsers::requestSession(const std::vector<std::string>& switches,
                                                        std::stop_token stop, GridFailure& failure,
                                                        std::string& why) {
  std::stop_source giveUp;
  std::jthread watcher([stop, &giveUp](std::stop_token done) {
    while (!stop.stop_requested())
      if (!sleepUnlessStopped(50ms, done)) return;
    if (sleepUnlessStopped(kAnswerWaitAfterStop, done)) giveUp.request_stop();
  });
  std::optional<GridSession> session =
      client_->newSession(capabilities(switches), grant_, giveUp.get_token(), failure, why);
  watcher.request_stop();
  watcher.join();
  if (session && stop.stop_requested()) {
    std::string ignored;
    client_->deleteSession(session->id, ignored);
    session.reset();
  }
  if (!session && stop.stop_requested()) failure = GridFailure::Stopped;
  return session;
}

std::unique_ptr<browser::BrowserHost> GridBrowsers::start(const std::vector<std::string>& switches,
                                                          std::stop_token stop, std::string& error) {
  GridFailure failure = GridFailure::None;
  std::string why;
  std::optional<GridSession> session = requestSession(switches, stop, failure, why);
  if (!session) {
    // A node's own failure says what to check on the node; the Grid itself is usable.
    error = failure == GridFailure::NoFreeBrowser ? std::string(kNoFreeGridBrowser)
            : failure == GridFailure::Stopped     ? std::string("stopped")
            : failure == GridFailure::NodeFailed  ? why
                                                 : "浏览器网格无法使用（" + printable_ + "）：" + why;
    return nullptr;
  }
  std::unique_ptr<browser::MessagePipe> pipe =
      browser::connectWebSocket(session->cdpUrl, client_->webSocketHeaders(), kConnectWait, stop, why);
  if (!pipe) {
    std::string ignored;
    client_->deleteSession(session->id, ignored);
    error = "网格浏览器的调试连接失败（" + printable_ + "）：" + why;
    return nullptr;
  }
  return std::make_unique<GridBrowserHost>(client_, session->id, std::move(pipe));
}

std::optional<int> GridBrowsers::freeSlots() {
  std::string error;
  return client_->freeSlots(error);
}

std::string GridBrowsers::printableAddress() const {
  return printable_;
}

}  // namespace vidrella::grid
