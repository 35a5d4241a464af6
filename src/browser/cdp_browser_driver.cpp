#include "browser/cdp_browser_driver.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "browser/profile_lock.h"
#include "common/file_util.h"
#include "common/stop_wait.h"

namespace vidrella::browser {

using namespace std::chrono_literals;

// Delivers page-created events one at a time on a thread of its own, so a handler may call the driver
// again without blocking the reading thread of a browser.
class CdpBrowserDriver::PageEvents {
 public:
  PageEvents() : thread_([this](std::stop_token stop) { loop(stop); }) {}
  ~PageEvents() {
    // The jthread's destructor joins afterwards, so a handler that is still running finishes
    // before the members go.
    thread_.request_stop();
    changed_.notify_all();
  }

  void setHandler(PageCreatedHandler handler) {
    // Takes effect with the next event taken from the queue; an event being handled keeps the copy
    // it started with.
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  void post(int page, int browserId) {
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(page, browserId);
    }
    changed_.notify_all();
  }

  // Waits until every event posted so far has been handled (not when called from a handler).
  bool waitIdle(std::chrono::milliseconds timeout, std::stop_token stop) {
    // A handler that launches a browser ends up here on the event thread. busy_ is true for as
    // long as that handler runs, so waiting would last until the timeout.
    if (std::this_thread::get_id() == thread_.get_id()) return true;
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last event may have been taken out and still be in its
    // handler, which busy_ shows.
    return waitUnlessStopped(changed_, lock, stop, timeout, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void loop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!waitUnlessStopped(changed_, lock, stop, [this] { return !queue_.empty(); })) return;
      auto [page, browserId] = queue_.front();
      queue_.pop_front();
      // Set under the same lock as the pop, so waitIdle() cannot see an empty queue and an idle
      // thread in between.
      busy_ = true;
      // Copied and then called without the lock, so the handler may cause new events to be posted,
      // and setHandler() may replace it meanwhile.
      PageCreatedHandler handler = handler_;
      lock.unlock();
      if (handler) handler(page, browserId);
      lock.lock();
      busy_ = false;
      // Both loop() and waitIdle() sleep on changed_, hence notify_all rather than notify_one.
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::pair<int, int>> queue_;
  bool busy_ = false;
  PageCreatedHandler handler_;
  // Declared last: the thread starts once the members loop() uses exist, and it is joined before
  // they are destroyed.
  std::jthread thread_;
};

namespace {
// Unused on Windows, where displayExists() does not ask the environment. A variable set to an
// empty string counts as not set.
[[maybe_unused]] bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Windows always has a desktop; elsewhere a browser window needs an X or Wayland display.
bool displayExists() {
#ifdef _WIN32
  return true;
#else
  return environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY");
#endif
}
}  // namespace

CdpDriverConfig CdpDriverConfig::fromEnvironment() {
  CdpDriverConfig config;
  const char* headless = std::getenv("VIDRELLA_BROWSER_HEADLESS");
  // Only the exact value "1" asks for headless; "true" or "yes" does not. Without a display the
  // browser is headless whatever the variable says.
  config.headless = (headless != nullptr && std::string_view(headless) == "1") || !displayExists();
  return config;
}

// The clock is read from config_, not from the parameter, which has been moved from by then.
// Without a configured clock the driver's own realClock_ serves.
CdpBrowserDriver::CdpBrowserDriver(CdpDriverConfig config)
    : config_(std::move(config)),
      clock_(config_.clock ? *config_.clock : realClock_),
      events_(std::make_unique<PageEvents>()) {}

CdpBrowserDriver::~CdpBrowserDriver() {
  (void)closeAllBrowsers();
  events_.reset();
}

DriverResult<bool> CdpBrowserDriver::initBrowser(std::string_view browserPath,
                                                 PageCreatedHandler onPageCreated) {
  // Installed before the search, so the handler is replaced even when no browser is found.
  events_->setHandler(std::move(onPageCreated));
  // The search runs only for an empty path. A path that was given but is not executable leaves
  // found empty and is reported, rather than replaced by some other browser.
  std::string found = browserPath.empty()             ? findInstalledBrowser(config_.search)
                      : isExecutableFile(browserPath) ? std::string(browserPath)
                                                      : std::string();
  // Whatever was chosen before goes: every launch uses this choice or none.
  {
    std::lock_guard lock(mutex_);
    executable_ = found;
  }
  if (found.empty())
    return DriverResult<bool>::failed(FailureKind::LaunchFailed,
                                      browserPath.empty()
                                          ? std::string("no installed browser found")
                                          : "not an executable file: " + std::string(browserPath));
  return true;
}

std::string CdpBrowserDriver::browserExecutable() const {
  std::lock_guard lock(mutex_);
  return executable_;
}

// Gives one spelling per folder, because profiles are compared as plain text. With work directory
// "/runs/a" and no links involved, "p/../profile/" becomes "/runs/a/p/../profile/", then
// "/runs/a/profile/", and loses its last slash. Without a work directory the process's current
// directory is the base.
std::string CdpBrowserDriver::resolvePath(std::string_view path) const {
  std::filesystem::path p = files::toFsPath(path);
  std::string base;
  {
    std::lock_guard lock(mutex_);
    base = workDirectory_;
  }
  if (p.is_relative() && !base.empty()) p = files::toFsPath(base) / p;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(p, ec);
  // weakly_canonical accepts a path whose last parts do not exist yet, as with a profile folder
  // still to be made. If either step fails, the joined path is used, merely normalised.
  if (!ec) absolute = std::filesystem::weakly_canonical(absolute, ec);
  std::string text = files::fromFsPath((ec ? p : absolute).lexically_normal());
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

DriverResult<int> CdpBrowserDriver::launchBrowser(std::string_view startUrl, const LaunchOptions& options,
                                                  std::stop_token stop) {
  reapEnded();
  std::shared_ptr<RemoteBrowsers> remote;
  std::shared_ptr<const RemoteLogin> login;
  {
    std::lock_guard lock(mutex_);
    if (!options.onThisMachine) {
      remote = remote_;
      login = login_;
    }
  }
  // Only the browser initBrowser chose is started; never one found behind the operator's back.
  std::string executable = browserExecutable();
  if (executable.empty() && !remote)
    return DriverResult<int>::failed(FailureKind::LaunchFailed, "no browser was chosen");
  CdpBrowser::Setup setup;
  setup.executable = executable;
  setup.userDataDir = options.userDataDir.empty() ? "" : resolvePath(options.userDataDir);
  // Taken before the launch, so of two launches on one profile (two turns, two copies of the
  // program) one fails here rather than both starting a browser that hands its window to the other.
  std::unique_ptr<ProfileClaim> claim;
  if (!setup.userDataDir.empty()) {
    claim = ProfileClaim::take(setup.userDataDir);
    if (!claim)
      return DriverResult<int>::failed(FailureKind::LaunchFailed, std::string(kProfileInUseElsewhere));
  }
  // A proxy that needs credentials gets them from the first page on: that page starts empty and goes
  // to its address once it is watched.
  const bool startEmpty = remote || !options.proxy.user.empty();
  setup.arguments =
      arguments_.forThisMachine(startEmpty ? "about:blank" : startUrl, options, setup.userDataDir);
  setup.proxyUser = options.proxy.user;
  setup.proxyPassword = options.proxy.password;
  setup.timeouts = config_.timeouts;
  setup.clock = &clock_;
  setup.onPage = [this](const std::shared_ptr<CdpPage>& page) { onPageAttached(page); };
  {
    std::lock_guard lock(mutex_);
    setup.id = ++lastBrowserId_;
  }
  if (remote && login) login->keepLocalLogin(setup, stop);
  std::string error;
  std::string profile = setup.userDataDir;
  auto browser = remote ? startRemote(*remote, options, std::move(setup), stop, error)
                        : CdpBrowser::launch(std::move(setup), stop, error);
  if (!browser)
    return DriverResult<int>::failed(stop.stop_requested() ? FailureKind::Stopped : FailureKind::LaunchFailed,
                                     error);
  int id = browser->id();
  {
    std::lock_guard lock(mutex_);
    browsers_[id] = browser;
    if (claim) claims_[id] = std::move(claim);
  }
  events_->waitIdle(config_.timeouts.call, stop);  // the first page has been reported when we return
  auto first = page(browser->firstPage());
  if (startEmpty && first) {
    // A remote browser's login goes in before the first address.
    if (remote && login) login->restore(*browser, profile, stop);
    if (!startUrl.empty()) (void)first->navigate(startUrl, stop);  // the caller reads the page it reached
  }
  // Reads right after the launch should see the start page, not the empty tab before it; a start page
  // that is slow to answer must not hold the caller (often the window's thread) for long, though.
  if (first && !startUrl.empty() && startUrl != "about:blank") {
    (void)first->waitCommitted(std::min(config_.timeouts.load, std::chrono::milliseconds(5000)), stop);
  }
  return id;
}

std::shared_ptr<CdpBrowser> CdpBrowserDriver::startRemote(RemoteBrowsers& remote,
                                                          const LaunchOptions& options,
                                                          CdpBrowser::Setup setup, std::stop_token stop,
                                                          std::string& error) {
  std::unique_ptr<BrowserHost> host = remote.start(arguments_.forElsewhere(options), stop, error);
  if (!host) return nullptr;
  return CdpBrowser::connect(std::move(setup), std::move(host), stop, error);
}

void CdpBrowserDriver::finish(const std::shared_ptr<CdpBrowser>& browser) {
  std::shared_ptr<const RemoteLogin> login;
  {
    std::lock_guard lock(mutex_);
    login = login_;
  }
  if (login) login->keepBeforeClose(*browser);
  browser->close();
}

void CdpBrowserDriver::useRemoteBrowsers(std::shared_ptr<RemoteBrowsers> remote,
                                         std::vector<std::string> platformHosts) {
  std::lock_guard lock(mutex_);
  remote_ = std::move(remote);
  login_ = remote_ ? std::make_shared<const RemoteLogin>(std::move(platformHosts), arguments_,
                                                         config_.timeouts.call)
                   : nullptr;
}

bool CdpBrowserDriver::browserIsRemote(int browserId) {
  std::lock_guard lock(mutex_);
  auto it = browsers_.find(browserId);
  return it != browsers_.end() && it->second->host().remote();
}

std::optional<int> CdpBrowserDriver::remoteBrowserRoom() {
  std::shared_ptr<RemoteBrowsers> remote;
  {
    std::lock_guard lock(mutex_);
    remote = remote_;
  }
  // Asked outside the lock, so a slow answer does not hold up other users of the tables. No value
  // is returned when remote browsers are not in use.
  return remote ? remote->freeSlots() : std::nullopt;
}

void CdpBrowserDriver::onPageAttached(const std::shared_ptr<CdpPage>& page) {
  {
    std::lock_guard lock(mutex_);
    pages_[page->handle()] = page;
    browserOfPage_[page->handle()] = page->browserId();
    // Reading threads of two browsers may arrive out of handle order, hence the maximum.
    // closeBrowser() uses it to tell a forgotten handle from one that was not given out.
    lastPageHandle_ = std::max(lastPageHandle_, page->handle());
  }
  // Posted after the tables are filled, so a handler can use the handle at once.
  events_->post(page->handle(), page->browserId());
}

void CdpBrowserDriver::reapEnded() {
  std::vector<std::shared_ptr<CdpBrowser>> ended;
  std::vector<std::shared_ptr<CdpPage>> gonePictures;
  {
    std::lock_guard lock(mutex_);
    for (auto it = browsers_.begin(); it != browsers_.end();) {
      if (it->second->alive()) {
        ++it;
        continue;
      }
      ended.push_back(it->second);
      it = browsers_.erase(it);
    }
    std::erase_if(pages_, [](const auto& entry) { return !entry.second->alive(); });
    for (auto it = screencasts_.begin(); it != screencasts_.end();) {
      if (it->second->alive()) {
        ++it;
        continue;
      }
      gonePictures.push_back(it->second);
      it = screencasts_.erase(it);
    }
  }
  // Outside the lock: a stop waits for a frame in its handler, which may call the driver.
  for (auto& page : gonePictures) (void)page->stopScreencast({});
  for (auto& browser : ended) browser->close();
  if (ended.empty()) return;
  std::lock_guard lock(mutex_);
  forgetClosedBrowsers();
}

// Called with mutex_ held, once closed browsers have left browsers_: a program that runs for days opens
// a browser a turn, so nothing of a closed one may stay behind.
void CdpBrowserDriver::forgetClosedBrowsers() {
  std::erase_if(pages_, [](const auto& entry) { return !entry.second->alive(); });
  // Dropping a claim gives its profile free, which is why callers close their browsers before they
  // come here.
  std::erase_if(claims_, [this](const auto& entry) { return !browsers_.contains(entry.first); });
  std::erase_if(browserOfPage_, [this](const auto& entry) { return !browsers_.contains(entry.second); });
}

bool CdpBrowserDriver::isProfileInUse(std::string_view userDataDir) {
  reapEnded();
  return !browsersOn(userDataDir).empty() || isProfileLockHeld(resolvePath(userDataDir));
}

DriverResult<bool> CdpBrowserDriver::closeAllBrowsers() {
  std::map<int, std::shared_ptr<CdpBrowser>> all;
  {
    std::lock_guard lock(mutex_);
    // Emptying the table in one step means two simultaneous callers do not close the same browser.
    // A launch that finishes meanwhile enters the emptied table and stays open.
    all.swap(browsers_);
  }
  for (auto& [id, browser] : all) finish(browser);
  std::lock_guard lock(mutex_);
  forgetClosedBrowsers();
  return true;
}

DriverResult<bool> CdpBrowserDriver::closeBrowsersOn(std::string_view userDataDir) {
  // Resolved as launchBrowser() did it, so "profile/" finds a browser launched on "profile" while
  // the work directory is the same.
  std::string folder = resolvePath(userDataDir);
  std::vector<std::shared_ptr<CdpBrowser>> closing;
  {
    std::lock_guard lock(mutex_);
    for (auto it = browsers_.begin(); it != browsers_.end();) {
      if (it->second->userDataDir() != folder) {
        ++it;
        continue;
      }
      closing.push_back(it->second);
      it = browsers_.erase(it);
    }
  }
  for (auto& browser : closing) finish(browser);
  std::lock_guard lock(mutex_);
  forgetClosedBrowsers();
  return true;
}

std::vector<int> CdpBrowserDriver::listPages() {
  std::lock_guard lock(mutex_);
  std::vector<int> handles;
  for (const auto& [handle, page] : pages_) {
    // Dead pages can still be in the table, since they are removed only when reapEnded() or a
    // close runs.
    if (page->alive()) handles.push_back(handle);
  }
  return handles;
}

std::vector<int> CdpBrowserDriver::listPagesOf(int browserId) {
  std::lock_guard lock(mutex_);
  std::vector<int> handles;
  for (const auto& [handle, page] : pages_) {
    if (page->alive() && page->browserId() == browserId) handles.push_back(handle);
  }
  return handles;
}

template <typename T>
DriverResult<T> CdpBrowserDriver::resultOf(DriverResult<T> result, std::stop_token stop, int handle) {
  if (result.ok()) return result;
  FailureKind kind = stop.stop_requested() ? FailureKind::Stopped : result.failure();
  if (kind != FailureKind::Stopped && kind != FailureKind::ElementNotFound) {
    auto browser = browserOf(handle);
    if (!browser || !browser->alive()) kind = FailureKind::BrowserGone;
  }
  std::string message = result.message();
  return DriverResult<T>::failed(kind, std::move(message), std::move(result).value());
}

template <typename T, typename Operation>
DriverResult<T> CdpBrowserDriver::onPage(int handle, std::stop_token stop, Operation operation) {
  auto p = page(handle);
  if (!p) return DriverResult<T>::failed(FailureKind::PageClosed, "no open page " + std::to_string(handle));
  return resultOf<T>(operation(*p), stop, handle);
}

std::shared_ptr<CdpPage> CdpBrowserDriver::page(int handle) const {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(handle);
  return it == pages_.end() ? nullptr : it->second;
}

std::shared_ptr<CdpBrowser> CdpBrowserDriver::browserOf(int handle) const {
  std::lock_guard lock(mutex_);
  auto owner = browserOfPage_.find(handle);
  // Null has two causes: the handle is not known, or its browser has already been taken out of the
  // table to be closed.
  if (owner == browserOfPage_.end()) return nullptr;
  auto it = browsers_.find(owner->second);
  return it == browsers_.end() ? nullptr : it->second;
}

long CdpBrowserDriver::browserProcessId(int browserId) const {
  std::lock_guard lock(mutex_);
  auto it = browsers_.find(browserId);
  return it == browsers_.end() ? 0 : it->second->processId();
}

DriverResult<bool> CdpBrowserDriver::selectPage(int handle, std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.activate(stop); });
}

bool CdpBrowserDriver::isPageAlive(int handle) {
  auto p = page(handle);
  if (!p || !p->alive()) return false;
  // The page's own word is not enough: its browser may have ended, or been taken out for closing,
  // before the page was marked.
  auto browser = browserOf(handle);
  return browser && browser->alive();
}

std::optional<std::int64_t> CdpBrowserDriver::browserMemoryBytes(int browserId) {
  std::shared_ptr<CdpBrowser> browser;
  {
    std::lock_guard lock(mutex_);
    auto it = browsers_.find(browserId);
    if (it == browsers_.end()) return std::nullopt;
    browser = it->second;
  }
  // Measured outside the lock, as a browser may have many processes to add up; the shared pointer
  // keeps it valid.
  return browser->memoryBytes();
}

std::string CdpBrowserDriver::proxyRefusal(int handle) {
  auto p = page(handle);
  // Empty both for an unknown page and for one with nothing to report, so callers cannot tell the
  // two apart.
  return p ? p->proxyRefusal() : std::string();
}

std::string CdpBrowserDriver::lastDialogText(int handle) {
  auto p = page(handle);
  return p ? p->lastDialog() : std::string();
}

DriverResult<bool> CdpBrowserDriver::navigate(int handle, std::string_view url, std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.navigate(url, stop); });
}

DriverResult<bool> CdpBrowserDriver::waitPageLoaded(int handle, std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.waitLoaded(stop); });
}

DriverResult<std::string> CdpBrowserDriver::getPageUrl(int handle, std::stop_token stop) {
  return onPage<std::string>(handle, stop, [&](CdpPage& p) { return p.url(stop); });
}

DriverResult<std::string> CdpBrowserDriver::getPageHtml(int handle, std::stop_token stop) {
  return onPage<std::string>(handle, stop, [&](CdpPage& p) { return p.html(stop); });
}

DriverResult<int> CdpBrowserDriver::getPageHttpStatus(int handle, std::stop_token stop) {
  return onPage<int>(handle, stop, [&](CdpPage& p) { return p.httpStatus(stop); });
}

std::string CdpBrowserDriver::captureScreenshot(int handle, std::stop_token stop) {
  auto p = page(handle);
  return p ? p->screenshot(stop).value() : "";  // no picture is all the evidence can tell
}

DriverResult<bool> CdpBrowserDriver::reloadPage(int handle, bool ignoreCache, std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.reload(ignoreCache, stop); });
}

// The handle names a page, but its whole browser is closed, along with its other pages.
DriverResult<bool> CdpBrowserDriver::closeBrowser(int handle) {
  std::shared_ptr<CdpBrowser> browser;
  {
    std::lock_guard lock(mutex_);
    auto owner = browserOfPage_.find(handle);
    // With lastPageHandle_ at 7, an unlisted handle 5 is answered with BrowserGone, while 9 or 0
    // gives PageClosed.
    if (owner == browserOfPage_.end()) {
      // A page seen before and forgotten belonged to a browser that has closed since.
      if (handle > 0 && handle <= lastPageHandle_)
        return DriverResult<bool>::failed(FailureKind::BrowserGone, "already closed");
      return DriverResult<bool>::failed(FailureKind::PageClosed, "no page " + std::to_string(handle));
    }
    auto it = browsers_.find(owner->second);
    if (it == browsers_.end()) return DriverResult<bool>::failed(FailureKind::BrowserGone, "already closed");
    browser = it->second;
    // Taken out before the slow finish(), so a second call for the same browser meanwhile gets
    // "already closed" instead of closing it twice.
    browsers_.erase(it);
  }
  finish(browser);
  std::lock_guard lock(mutex_);
  forgetClosedBrowsers();
  return true;
}

DriverResult<bool> CdpBrowserDriver::showStatusText(int handle, std::string_view text, std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.showStatus(text, stop); });
}

DriverResult<std::string> CdpBrowserDriver::getElementText(int handle, std::string_view selector, int match,
                                                           std::stop_token stop) {
  return onPage<std::string>(handle, stop, [&](CdpPage& p) { return p.elementText(selector, match, stop); });
}

DriverResult<bool> CdpBrowserDriver::clickElement(int handle, std::string_view selector, int match,
                                                  std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.click(selector, match, stop); });
}

DriverResult<bool> CdpBrowserDriver::typeText(int handle, std::string_view selector, std::string_view text,
                                              const TypeOptions& options, std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.type(selector, text, options, stop); });
}

DriverResult<bool> CdpBrowserDriver::setElementValue(int handle, std::string_view selector,
                                                     std::string_view text, std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.setValue(selector, text, stop); });
}

DriverResult<bool> CdpBrowserDriver::setUploadFileAt(int handle, std::string_view selector, int match,
                                                     std::string_view path, std::stop_token stop) {
  std::string file = resolvePath(path);
  CdpPage::FileCarrier carry;
  if (auto browser = browserOf(handle); browser && browser->host().remote()) {
    carry = [browser](const std::string& local, std::stop_token stopCarry, std::string& error) {
      return browser->host().fileForBrowser(local, stopCarry, error);
    };
  }
  return onPage<bool>(handle, stop,
                      [&](CdpPage& p) { return p.setInputFile(selector, match, file, stop, carry); });
}

DriverResult<std::string> CdpBrowserDriver::getBrowserVersionInfo(int handle, std::stop_token stop) {
  auto browser = browserOf(handle);
  if (!browser)
    return DriverResult<std::string>::failed(FailureKind::PageClosed,
                                             "no open page " + std::to_string(handle));
  return resultOf(browser->versionDocument(stop), stop, handle);
}

std::string CdpBrowserDriver::getModuleInfo(std::string_view, std::string_view key) {
  // The first argument is ignored, and a key other than "version" gives an empty text.
  return key == "version" ? std::string(kModuleVersion) : "";
}

DriverResult<bool> CdpBrowserDriver::startScreencast(int handle, const ScreencastOptions& options,
                                                     FrameHandler onFrame, std::stop_token stop) {
  auto p = page(handle);
  if (p) {
    std::lock_guard lock(mutex_);
    screencasts_[handle] = p;
  }
  auto started = onPage<bool>(
      handle, stop, [&](CdpPage& on) { return on.startScreencast(options, std::move(onFrame), stop); });
  if (!started.ok()) {
    std::lock_guard lock(mutex_);
    screencasts_.erase(handle);
  }
  return started;
}

DriverResult<bool> CdpBrowserDriver::stopScreencast(int handle, std::stop_token stop) {
  std::shared_ptr<CdpPage> p;
  {
    std::lock_guard lock(mutex_);
    if (auto it = screencasts_.find(handle); it != screencasts_.end()) {
      p = it->second;
      screencasts_.erase(it);
    }
  }
  if (!p) return onPage<bool>(handle, stop, [&](CdpPage& on) { return on.stopScreencast(stop); });
  return resultOf(p->stopScreencast(stop), stop, handle);
}

DriverResult<bool> CdpBrowserDriver::dispatchPointer(int handle, const PointerInput& input,
                                                     std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.pointer(input, stop); });
}

DriverResult<bool> CdpBrowserDriver::insertText(int handle, std::string_view text, std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.insertText(text, stop); });
}

DriverResult<bool> CdpBrowserDriver::pressKey(int handle, std::string_view key, std::stop_token stop) {
  return onPage<bool>(handle, stop, [&](CdpPage& p) { return p.pressKey(key, stop); });
}

std::vector<int> CdpBrowserDriver::browsersOn(std::string_view userDataDir) {
  std::string folder = resolvePath(userDataDir);
  std::lock_guard lock(mutex_);
  std::vector<int> ids;
  for (const auto& [id, browser] : browsers_) {
    if (browser->userDataDir() == folder && browser->alive()) ids.push_back(id);
  }
  return ids;
}

void CdpBrowserDriver::setWorkDirectory(std::string_view runDirectory) {
  std::lock_guard lock(mutex_);
  // Affects paths resolved from now on; the profile folders of running browsers were fixed at
  // their launch.
  workDirectory_ = runDirectory;
}

CdpResult CdpBrowserDriver::evaluate(int handle, std::string_view expression, std::stop_token stop) {
  auto p = page(handle);
  if (!p) return CdpResult::failed(FailureKind::PageClosed, "no such page");
  return p->evaluate(expression, stop);
}

}  // namespace vidrella::browser
