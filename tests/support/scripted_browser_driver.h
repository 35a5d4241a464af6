#pragma once
// A BrowserDriver without a browser, for unit tests of the code that drives pages: it records every
// call and answers from a script. Without a script it behaves like a browser whose pages are all empty:
// launchBrowser opens one page (and reports it to the page-created handler), closing forgets the pages,
// texts are "" and actions succeed.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/browser_driver.h"

namespace vidrella::browser {

class ScriptedBrowserDriver final : public BrowserDriver {
 public:
  struct Call {
    std::string operation;          // e.g. "clickElement"
    int page = 0;                   // the page argument, 0 for operations without one
    std::vector<std::string> args;  // the other arguments as text, in order
    bool operator==(const Call&) const = default;
  };

  // Answers for `operation`: each call takes the next one, the last repeats. Numbers and flags are
  // written as text ("1", "0"), page lists as "3,5" ("" = none); "!timed out" or "!element not found:
  // why" is a failure of that kind (see failureKindText).
  void script(std::string_view operation, std::vector<std::string> answers);
  // The same, only for calls whose first text argument (selector, URL, path, profile) equals `key`;
  // these come before the answers for the whole operation.
  void script(std::string_view operation, std::string_view key, std::vector<std::string> answers);
  // Runs on every call after it is recorded and before it is answered.
  void onCall(std::function<void(const Call&)> hook);
  // Reports a new page (of browser `browserId`) as the real driver does; it counts as open.
  void raisePageCreated(int page, int browserId);

  std::vector<Call> calls() const;
  std::vector<Call> callsOf(std::string_view operation) const;
  void clearCalls();

  DriverResult<bool> initBrowser(std::string_view browserPath, PageCreatedHandler onPageCreated) override;
  DriverResult<int> launchBrowser(std::string_view startUrl, const LaunchOptions& options,
                                  std::stop_token stop = {}) override;
  bool isProfileInUse(std::string_view userDataDir) override;
  DriverResult<bool> closeAllBrowsers() override;
  DriverResult<bool> closeBrowsersOn(std::string_view userDataDir) override;
  std::vector<int> listPages() override;
  std::vector<int> listPagesOf(int browserId) override;
  DriverResult<bool> selectPage(int page, std::stop_token stop = {}) override;
  bool isPageAlive(int page) override;
  DriverResult<bool> navigate(int page, std::string_view url, std::stop_token stop = {}) override;
  DriverResult<bool> waitPageLoaded(int page, std::stop_token stop = {}) override;
  DriverResult<std::string> getPageUrl(int page, std::stop_token stop = {}) override;
  DriverResult<std::string> getPageHtml(int page, std::stop_token stop = {}) override;
  // "0" (not known) unless scripted.
  DriverResult<int> getPageHttpStatus(int page, std::stop_token stop = {}) override;
  DriverResult<bool> reloadPage(int page, bool ignoreCache = false, std::stop_token stop = {}) override;
  DriverResult<bool> closeBrowser(int page) override;
  DriverResult<bool> showStatusText(int page, std::string_view text, std::stop_token stop = {}) override;
  DriverResult<std::string> getElementText(int page, std::string_view selector, int match = 1,
                                           std::stop_token stop = {}) override;
  DriverResult<bool> clickElement(int page, std::string_view selector, int match = 1,
                                  std::stop_token stop = {}) override;
  DriverResult<bool> typeText(int page, std::string_view selector, std::string_view text,
                              const TypeOptions& options = {}, std::stop_token stop = {}) override;
  DriverResult<bool> setElementValue(int page, std::string_view selector, std::string_view text,
                                     std::stop_token stop = {}) override;
  // Recorded as "setUploadFile" with the path, the match number and the selector.
  DriverResult<bool> setUploadFileAt(int page, std::string_view selector, int match, std::string_view path,
                                     std::stop_token stop = {}) override;
  DriverResult<std::string> getBrowserVersionInfo(int page, std::stop_token stop = {}) override;
  std::string getModuleInfo(std::string_view module, std::string_view key) override;
  std::string captureScreenshot(int page, std::stop_token stop = {}) override;
  // Recorded with the options' maxWidth, maxHeight and quality; once started, deliverFrame hands the
  // page's handler a frame, until stopScreencast or the page's browser closes.
  DriverResult<bool> startScreencast(int page, const ScreencastOptions& options, FrameHandler onFrame,
                                     std::stop_token stop = {}) override;
  DriverResult<bool> stopScreencast(int page, std::stop_token stop = {}) override;
  // Recorded with the action ("press", "move", "release", "wheel"), x, y, deltaX, deltaY and "touch" or
  // "mouse", the numbers as decimals ("12.5").
  DriverResult<bool> dispatchPointer(int page, const PointerInput& input, std::stop_token stop = {}) override;
  DriverResult<bool> insertText(int page, std::string_view text, std::stop_token stop = {}) override;
  DriverResult<bool> pressKey(int page, std::string_view key, std::stop_token stop = {}) override;
  // The open browsers launched on the folder (compared as written), unless scripted ("1,3").
  std::vector<int> browsersOn(std::string_view userDataDir) override;
  // Calls the page's frame handler on this thread; false when no screencast of the page is on.
  bool deliverFrame(int page, const ScreencastFrame& frame);
  void setWorkDirectory(std::string_view runDirectory) override;

 private:
  // Records the call, runs the hook and gives the scripted answer, if any.
  std::optional<std::string> answer(Call call);
  DriverResult<bool> flag(Call call, bool otherwise);
  std::string openPagesText(int browserId) const;  // 0: of every browser
  // Forgets the browser's open pages and their screencasts; called with mutex_ held.
  void forgetBrowser(int browserId);
  DriverResult<std::string> text(Call call, std::string otherwise = "");

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<std::string, std::deque<std::string>, std::less<>> answers_;  // "operation" or "operation\nkey"
  std::function<void(const Call&)> hook_;
  PageCreatedHandler handler_;
  std::map<int, int> openPages_;             // page -> browser
  std::map<int, std::string> profileOf_;     // open browser -> the folder it was launched on
  std::map<int, FrameHandler> screencasts_;  // page -> its frame handler
  int lastBrowser_ = 0;
  int lastPage_ = 0;
};

}  // namespace vidrella::browser
