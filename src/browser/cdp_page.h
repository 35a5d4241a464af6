#pragma once
// One page (tab) of a browser, driven through its attached session. Scripts the page operations need
// run in an isolated world of our own, so the page's own objects are never touched or seen; input goes
// through the Input domain, so the page receives trusted events.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "browser/browser_driver.h"
#include "browser/cdp_connection.h"
#include "browser/screencast.h"
#include "common/clock.h"

namespace vidrella::browser {

struct CdpTimeouts {
  std::chrono::milliseconds call{15000};       // one command and its reply
  std::chrono::milliseconds launch{20000};     // browser start to its first page
  std::chrono::milliseconds load{30000};       // navigation commit, document load
  std::chrono::milliseconds closeGrace{2000};  // Browser.close to the forced end
  // After a command went unanswered: how long the browser's own session may take to show that the
  // connection still leads to a browser.
  std::chrono::milliseconds probe{kAnswerProbe};
};

class CdpPage {
 public:
  CdpPage(int handle, int browserId, std::string targetId, std::shared_ptr<CdpSession> session,
          std::shared_ptr<CdpSession> browserSession, CdpTimeouts timeouts, Clock& clock);

  // Page handles are small positive numbers, never reused while the program runs.
  static int nextHandle();

  int handle() const { return handle_; }
  int browserId() const { return browserId_; }
  const std::string& targetId() const { return targetId_; }
  bool alive() const { return !session_->failed(); }

  // Each operation gives its value or, when it failed, the failure's kind and the browser's words.
  DriverResult<bool> activate(std::stop_token stop);
  DriverResult<bool> navigate(std::string_view url, std::stop_token stop);
  DriverResult<bool> waitLoaded(std::stop_token stop);
  // Waits, at most `limit`, until the page's first navigation has replaced the empty document it starts
  // with.
  DriverResult<bool> waitCommitted(std::chrono::milliseconds limit, std::stop_token stop);
  // "" for a page that went away meanwhile.
  DriverResult<std::string> url(std::stop_token stop);
  DriverResult<std::string> html(std::stop_token stop);
  // The HTTP status of the current document from its navigation timing entry; 0 when not known.
  DriverResult<int> httpStatus(std::stop_token stop);
  // Page.captureScreenshot as PNG bytes.
  DriverResult<std::string> screenshot(std::stop_token stop);
  DriverResult<bool> reload(bool ignoreCache, std::stop_token stop);
  DriverResult<bool> showStatus(std::string_view text, std::stop_token stop);
  DriverResult<std::string> elementText(std::string_view selector, int match, std::stop_token stop);
  DriverResult<bool> click(std::string_view selector, int match, std::stop_token stop);
  DriverResult<bool> type(std::string_view selector, std::string_view text, const TypeOptions& options,
                          std::stop_token stop);
  DriverResult<bool> setValue(std::string_view selector, std::string_view text, std::stop_token stop);
  // Carries a local file to the browser's machine and gives its path there (a remote browser).
  using FileCarrier = std::function<std::optional<std::string>(const std::string& localPath, std::stop_token,
                                                               std::string& error)>;
  // Hands the local file to the `match`-th element matching `selector`, a file input; a browser elsewhere
  // gets it through `carry`, which runs only once the input is found.
  DriverResult<bool> setInputFile(std::string_view selector, int match, std::string_view path,
                                  std::stop_token stop, const FileCarrier& carry = {});
  // The last JavaScript dialog the page showed ("confirm: Leave?"), which was accepted; "" for none.
  void noteDialog(std::string text);
  // The page's proxy refused the credentials (kProxyAuthFailed), "" while it has not.
  void noteProxyRefusal(std::string text);
  std::string proxyRefusal() const;
  std::string lastDialog() const;
  // The page's live picture: frames go to `onFrame` on a thread of their own until stopScreencast; a
  // second start replaces the handler.
  DriverResult<bool> startScreencast(const ScreencastOptions& options, FrameHandler onFrame,
                                     std::stop_token stop);
  // Stops the browser's frames (when the page still lives) and waits for a frame in the handler to end.
  DriverResult<bool> stopScreencast(std::stop_token stop);
  // A Page.screencastFrame event, on the reading thread.
  void takeScreencastFrame(const nlohmann::json& params);
  // A person's input: a pointer event, text where the focus is, a key named as in KeyboardEvent.key.
  DriverResult<bool> pointer(const PointerInput& input, std::stop_token stop);
  DriverResult<bool> insertText(std::string_view text, std::stop_token stop);
  DriverResult<bool> pressKey(std::string_view key, std::stop_token stop);
  // Evaluates an expression in the page's own world and gives its value (tests, diagnostics).
  CdpResult evaluate(std::string_view expression, std::stop_token stop);
  // A raw command on the page's session.
  CdpResult command(std::string_view method, nlohmann::json params, std::stop_token stop);

 private:
  using DocumentCheck =
      std::function<bool(const std::string& readyState, const std::string& href, std::stop_token stop)>;
  DriverResult<bool> pollDocument(std::chrono::milliseconds limit, std::stop_token stop,
                                  const DocumentCheck& done);
  // Calls `function` in our isolated world with `arguments`; the value comes back as JSON (or, when
  // byValue is false, as a remote object).
  CdpResult callInWorld(std::string_view function, nlohmann::json arguments, bool byValue,
                        std::stop_token stop);
  int worldContext(std::stop_token stop);
  bool pause(std::chrono::milliseconds duration, std::stop_token stop);
  DriverResult<bool> mouseClickAt(double x, double y, std::stop_token stop);
  DriverResult<bool> insertText(std::string_view text, const TypeOptions& options, std::stop_token stop);
  void releaseObject(const std::string& objectId);

  const int handle_;
  const int browserId_;
  const std::string targetId_;
  std::shared_ptr<CdpSession> session_;
  std::shared_ptr<CdpSession> browserSession_;
  CdpTimeouts timeouts_;
  Clock& clock_;  // the pauses between polls and keystrokes
  std::mutex contextMutex_;
  mutable std::mutex dialogMutex_;  // taken on the reading thread: never held around a call
  std::string lastDialog_;
  std::string proxyRefusal_;
  int contextId_ = 0;           // our isolated world in the current document; 0 = to be created
  std::mutex screencastMutex_;  // taken on the reading thread: never held around a call
  std::shared_ptr<ScreencastRelay> screencast_;
  std::atomic<bool> buttonDown_{false};  // a person's mouse press not yet released
};

}  // namespace vidrella::browser
