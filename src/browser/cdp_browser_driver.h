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

namespace vidrella::browser {

struct CdpDriverConfig {
  bool headless = false;          // headed unless asked (servers, tests)
  std::optional<bool> noSandbox;  // unset: only when running as root, where Chromium needs it
  std::vector<std::string> extraArguments;
  CdpTimeouts timeouts;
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

  bool initBrowser(std::string_view browserPath, PageCreatedHandler onPageCreated) override;
  int launchBrowser(std::string_view startUrl, const LaunchOptions& options,
                    std::stop_token stop = {}) override;
  bool isProfileInUse(std::string_view userDataDir) override;
  bool closeAllBrowsers() override;
  std::vector<int> listPages() override;
  std::vector<int> listPagesOf(int browserId) override;
  bool selectPage(int page, std::stop_token stop = {}) override;
  bool isPageAlive(int page) override;
  bool navigate(int page, std::string_view url, std::stop_token stop = {}) override;
  bool waitPageLoaded(int page, std::stop_token stop = {}) override;
  std::string getPageUrl(int page, std::stop_token stop = {}) override;
  std::string getPageHtml(int page, std::stop_token stop = {}) override;
  bool reloadPage(int page, bool ignoreCache = false, std::stop_token stop = {}) override;
  bool closeBrowser(int page) override;
  bool showStatusText(int page, std::string_view text, std::stop_token stop = {}) override;
  std::string getElementText(int page, std::string_view selector, int match = 1,
                             std::stop_token stop = {}) override;
  bool clickElement(int page, std::string_view selector, int match = 1, std::stop_token stop = {}) override;
  bool typeText(int page, std::string_view selector, std::string_view text, const TypeOptions& options = {},
                std::stop_token stop = {}) override;
  bool setElementValue(int page, std::string_view selector, std::string_view text,
                       std::stop_token stop = {}) override;
  bool setUploadFile(int page, int fileInputNumber, std::string_view path,
                     std::stop_token stop = {}) override;
  std::string getBrowserVersionInfo(int page, std::stop_token stop = {}) override;
  std::string getModuleInfo(std::string_view module, std::string_view key) override;
  std::string lastDialogText(int page) override;
  std::string captureScreenshot(int page, std::stop_token stop = {}) override;
  void setWorkDirectory(std::string_view runDirectory) override;

  // Beyond the interface (diagnostics and tests):
  std::string browserExecutable() const;
  // Process id of a running browser's main process; 0 when unknown.
  long browserProcessId(int browserId) const;
  // The page's value of a script expression, evaluated in the page's own world.
  CdpResult evaluate(int page, std::string_view expression, std::stop_token stop = {});
  std::shared_ptr<CdpPage> page(int handle) const;

 private:
  class PageEvents;
  std::vector<std::string> launchArguments(std::string_view startUrl, const LaunchOptions& options,
                                           const std::string& userDataDir) const;
  std::string resolvePath(std::string_view path) const;
  void onPageAttached(const std::shared_ptr<CdpPage>& page);
  std::shared_ptr<CdpBrowser> browserOf(int page) const;
  // Closes and forgets the browsers that ended by themselves (crashed, killed, window closed).
  void reapEnded();

  const CdpDriverConfig config_;
  std::unique_ptr<PageEvents> events_;
  mutable std::mutex mutex_;
  std::string executable_;
  std::string workDirectory_;
  std::map<int, std::shared_ptr<CdpBrowser>> browsers_;
  std::map<int, std::shared_ptr<CdpPage>> pages_;  // open pages (closed ones are dropped)
  std::map<int, int> browserOfPage_;               // every page ever reported -> its browser
  int lastBrowserId_ = 0;
};

}  // namespace vidrella::browser
