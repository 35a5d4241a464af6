#pragma once
// The BrowserDriver over the Chrome DevTools Protocol: Chrome, Chromium or Edge started with
// --remote-debugging-pipe (no TCP port), one browser per profile, several at once.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_discovery.h"
#include "browser/browser_driver.h"
#include "browser/cdp_browser.h"
#include "browser/launch_arguments.h"
#include "browser/profile_lock.h"
#include "browser/remote_login.h"

namespace vidrella::browser {

struct CdpDriverConfig {
  // This machine's browsers: headed unless asked (servers, tests). Those on a Grid are always headless.
  bool headless = false;
  std::optional<bool> noSandbox;  // unset: only when running as root, where Chromium needs it
  std::vector<std::string> extraArguments;
  CdpTimeouts timeouts;
  // The pauses between polls and keystrokes; nullptr: real time. Must outlive the driver.
  Clock* clock = nullptr;
  BrowserSearch search = BrowserSearch::forThisSystem();

  // The defaults, with headless on when there is no display to show a window on, or when the
  // environment variable VIDRELLA_BROWSER_HEADLESS is "1".
  static CdpDriverConfig fromEnvironment();
};

class CdpBrowserDriver final : public BrowserDriver {
 public:
  explicit CdpBrowserDriver(CdpDriverConfig config = CdpDriverConfig::fromEnvironment());
  ~CdpBrowserDriver() override;
  CdpBrowserDriver(const CdpBrowserDriver&) = delete;
  CdpBrowserDriver& operator=(const CdpBrowserDriver&) = delete;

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
  DriverResult<bool> setUploadFileAt(int page, std::string_view selector, int match, std::string_view path,
                                     std::stop_token stop = {}) override;
  DriverResult<std::string> getBrowserVersionInfo(int page, std::stop_token stop = {}) override;
  std::string getModuleInfo(std::string_view module, std::string_view key) override;
  std::string lastDialogText(int page) override;
  std::string proxyRefusal(int page) override;
  std::optional<std::int64_t> browserMemoryBytes(int browserId) override;
  std::string captureScreenshot(int page, std::stop_token stop = {}) override;
  DriverResult<bool> startScreencast(int page, const ScreencastOptions& options, FrameHandler onFrame,
                                     std::stop_token stop = {}) override;
  DriverResult<bool> stopScreencast(int page, std::stop_token stop = {}) override;
  DriverResult<bool> dispatchPointer(int page, const PointerInput& input, std::stop_token stop = {}) override;
  DriverResult<bool> insertText(int page, std::string_view text, std::stop_token stop = {}) override;
  DriverResult<bool> pressKey(int page, std::string_view key, std::stop_token stop = {}) override;
  std::vector<int> browsersOn(std::string_view userDataDir) override;
  void setWorkDirectory(std::string_view runDirectory) override;
  bool browserIsRemote(int browserId) override;
  std::optional<int> remoteBrowserRoom() override;

  // Later launches start their browser on `remote` (a Grid) and carry the account's login for the
  // platform's hosts over to it; nullptr: on this machine. Launches asked for this machine stay here.
  void useRemoteBrowsers(std::shared_ptr<RemoteBrowsers> remote, std::vector<std::string> platformHosts);

  // Beyond the interface (diagnostics and tests):
  std::string browserExecutable() const;
  // Process id of a running browser's main process; 0 when unknown.
  long browserProcessId(int browserId) const;
  // The page's value of a script expression, evaluated in the page's own world.
  CdpResult evaluate(int page, std::string_view expression, std::stop_token stop = {});
  std::shared_ptr<CdpPage> page(int handle) const;

 private:
  class PageEvents;
  std::shared_ptr<CdpBrowser> startRemote(RemoteBrowsers& remote, const LaunchOptions& options,
                                          CdpBrowser::Setup setup, std::stop_token stop, std::string& error);
  // Closes the browser, keeping the login of a remote one first.
  void finish(const std::shared_ptr<CdpBrowser>& browser);
  std::string resolvePath(std::string_view path) const;
  void onPageAttached(const std::shared_ptr<CdpPage>& page);
  std::shared_ptr<CdpBrowser> browserOf(int page) const;
  // A page operation's result, its failure told more exactly: a stop requested, or the page's browser
  // gone meanwhile.
  template <typename T>
  DriverResult<T> resultOf(DriverResult<T> result, std::stop_token stop, int handle);
  template <typename T, typename Operation>
  DriverResult<T> onPage(int handle, std::stop_token stop, Operation operation);
  // Closes and forgets the browsers that ended by themselves (crashed, killed, window closed).
  void reapEnded();
  // Drops the closed pages, and the profile claims and page owners of browsers no longer ours; called
  // with mutex_ held.
  void forgetClosedBrowsers();

  const CdpDriverConfig config_;
  const LaunchArguments arguments_{config_};
  RealClock realClock_;
  Clock& clock_;
  std::unique_ptr<PageEvents> events_;
  mutable std::mutex mutex_;
  std::string executable_;
  std::string workDirectory_;
  std::map<int, std::shared_ptr<CdpBrowser>> browsers_;
  std::map<int, std::shared_ptr<CdpPage>> pages_;  // open pages (closed ones are dropped)
  // Pages whose screencast was started and not stopped, closed ones too: a stop must still reach their
  // frame handler, which may outlive the page.
  std::map<int, std::shared_ptr<CdpPage>> screencasts_;
  std::map<int, int> browserOfPage_;  // every page reported by a browser still open -> that browser
  int lastPageHandle_ = 0;            // the highest page handle ever reported
  std::map<int, std::unique_ptr<ProfileClaim>> claims_;  // browser -> the claim on its profile
  int lastBrowserId_ = 0;
  std::shared_ptr<RemoteBrowsers> remote_;    // set: account browsers run there
  std::shared_ptr<const RemoteLogin> login_;  // with remote_
};

}  // namespace vidrella::browser
