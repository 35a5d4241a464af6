#include "publish/login_setup.h"

#include <algorithm>
#include <filesystem>

#include "accounts/account_files.h"
#include "accounts/proxy_address.h"
#include "browser/profile_lock.h"
#include "common/file_util.h"
#include "common/text.h"
#include "platform/file_ops.h"
#include "publish/add_video_navigation.h"
#include "publish/browser_error_page.h"
#include "publish/page_elements.h"

namespace vidrella::publish {
namespace {

using namespace std::chrono_literals;

// 1-based character position of the marker in the page's source, -1 when absent.
long markerPosition(std::string_view html, std::string_view marker) {
  std::size_t at = marker.empty() ? std::string_view::npos : html.find(marker);
  if (at == std::string_view::npos) return -1;
  return static_cast<long>(text::charCount(html.substr(0, at))) + 1;
}

// How often the page's wait shows its state (and, in the end, how long it lasts).
constexpr std::chrono::milliseconds kStatusStep = 500ms;

// The pause before the next look at the page: a quarter of the time waited, from 50 ms to one status
// step, and never past the next status.
std::chrono::milliseconds nextLookAfter(std::chrono::milliseconds waited,
                                        std::chrono::milliseconds untilStatus) {
  return std::min(std::clamp(waited / 4, std::chrono::milliseconds(50), kStatusStep), untilStatus);
}

}  // namespace

std::string browserWindowSize(ScreenSize screen) {
  return std::to_string(screen.width) + "," + std::to_string(screen.height - 42);
}

std::string LoginSetup::profileFolder(std::string_view cacheId) const {
  return accounts::AccountFiles(parts_.runDir).profileFolder(cacheId);
}

OpenedBrowser LoginSetup::openAccountBrowser(std::string cacheId, const NicknameWriter& writeRow,
                                             std::stop_token stop, bool alongsideOthers,
                                             std::chrono::seconds releaseBound) {
  return open(std::move(cacheId), writeRow, stop, alongsideOthers, releaseBound, false);
}

OpenedBrowser LoginSetup::openForLogin(std::string cacheId, const NicknameWriter& writeRow,
                                       std::stop_token stop, bool alongsideOthers) {
  return open(std::move(cacheId), writeRow, stop, alongsideOthers, kProfileReleaseBound, true);
}

OpenedBrowser LoginSetup::open(std::string cacheId, const NicknameWriter& writeRow, std::stop_token stop,
                               bool alongsideOthers, std::chrono::seconds releaseBound, bool onThisMachine) {
  OpenedBrowser opened;
  if (cacheId.empty()) cacheId = "100";
  std::string profile = profileFolder(cacheId);
  if (profile.empty()) {
    opened.failure = "unusable account id: " + cacheId;
    return opened;
  }
  browser::LaunchOptions options{profile, browserWindowSize(parts_.screen), "1,1", onThisMachine};
  if (!proxyOf(cacheId, options.proxy, opened)) {
    if (opened.accountFileUnreadable && onThisMachine && parts_.tell) parts_.tell(opened.failure);
    return opened;
  }
  if (!releaseProfile(profile, alongsideOthers, releaseBound, stop, opened.failure)) return opened;
  opened.proxy = options.proxy;

  browser::BrowserDriver& driver = parts_.driver;
  const std::string startAddress = parts_.platform.addVideoPage();
  browser::DriverResult<int> launched = driver.launchBrowser(startAddress, options, stop);
  opened.browserId = launched.value();
  if (opened.browserId == 0) {
    opened.failure = launched.ok() ? std::string("the browser did not start") : launched.reason();
    return opened;
  }
  std::vector<int> pages = driver.listPagesOf(opened.browserId);
  opened.page = pages.empty() ? 0 : pages.front();
  bool markerSeen = false;
  opened.loadTimedOut = !waitForPage(opened.page, stop, &markerSeen);
  // A page that never showed the marker may be at an address the platform no longer serves.
  AddVideoNavigation navigation(driver, parts_.platform, parts_.profile, parts_.clock);
  if (!markerSeen && !stop.stop_requested() && navigation.worthAnotherAddress(opened.page, stop)) {
    navigation.open(opened.page, stop, startAddress);
    opened.loadTimedOut = !waitForPage(opened.page, stop);
  }
  if (stop.stop_requested()) return opened;
  opened.nickname = PageElements(driver, opened.page, stop).text(parts_.profile.nickname).value();
  if (!opened.nickname.empty() && !stop.stop_requested())
    rememberNickname(parts_.runDir, cacheId, opened.nickname, writeRow);
  return opened;
}

// Only the platform's own add-video page names the account; the person may be anywhere meanwhile (the
// login page, a code sent by SMS), and nothing is done on the page while they are.
std::string LoginSetup::awaitLogin(const std::string& cacheId, const OpenedBrowser& opened,
                                   const NicknameWriter& writeRow, std::stop_token stop,
                                   std::chrono::milliseconds every) {
  browser::BrowserDriver& driver = parts_.driver;
  if (opened.browserId <= 0) return {};
  while (!stop.stop_requested()) {
    std::vector<int> pages = driver.listPagesOf(opened.browserId);
    if (pages.empty()) return {};
    const int page = pages.back();
    std::string address = driver.getPageUrl(page, stop).value();
    if (parts_.platform.isAddVideoPage(address) &&
        !isBrowserErrorPage(address, driver.getPageHtml(page, stop).value())) {
      std::string nickname = PageElements(driver, page, stop).text(parts_.profile.nickname).value();
      if (!nickname.empty() && !stop.stop_requested()) {
        rememberNickname(parts_.runDir, cacheId.empty() ? "100" : cacheId, nickname, writeRow);
        return nickname;
      }
    }
    if (!parts_.clock.waitFor(every, stop)) return {};
  }
  return {};
}

browser::ProxySetting LoginSetup::accountProxy(const std::string& cacheId) const {
  browser::ProxySetting proxy;
  OpenedBrowser ignored;
  proxyOf(cacheId.empty() ? "100" : cacheId, proxy, ignored);
  return proxy;
}

// The account's own proxy from its file; false (with the reason) when the file cannot be read or the
// stored text is of no accepted form: the browser is not opened rather than opened without the proxy
// the account is meant to use.
bool LoginSetup::proxyOf(const std::string& cacheId, browser::ProxySetting& proxy,
                         OpenedBrowser& opened) const {
  std::string problem;
  std::optional<std::string> stored = accounts::AccountFiles(parts_.runDir).proxyOf(cacheId, &problem);
  if (!stored) {
    opened.failure = std::string(accounts::kUnreadableAccountFile) + problem;
    opened.accountFileUnreadable = true;
    return false;
  }
  std::string error;
  std::optional<accounts::ProxyAddress> address = accounts::ProxyAddress::parse(*stored, error);
  if (!address) {
    opened.failure = error.empty() ? "" : "账号代理无法使用：" + error;
    return error.empty();
  }
  proxy.server = address->serverSwitchValue();
  proxy.user = address->user;
  proxy.password = address->password;
  proxy.includeLoopback = parts_.platform.onLoopback();
  return true;
}

// Another browser on the profile would make ours hand its window over and exit: every browser of ours
// is closed until the profile is free. A lock of another host can never be released that way, so the
// operator is told which file holds it and the launch is given up. Nor can a live process of another
// program (the operator's own Chrome on the profile, a process id reused after a restart): after
// `bound` the launch is given up, so that a run goes on with its next attempt.
bool LoginSetup::releaseProfile(const std::string& profile, bool alongsideOthers, std::chrono::seconds bound,
                                std::stop_token stop, std::string& failure) {
  const Clock::TimePoint giveUpAt = parts_.clock.now() + bound;
  while (parts_.driver.isProfileInUse(profile)) {
    if (std::string lock = browser::lockOfOtherHost(profile); !lock.empty()) {
      failure = "浏览器配置文件被另一台电脑占用，请确认后删除锁文件：" + lock;
      if (parts_.tell) parts_.tell(failure);
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - parts_.clock.now());
    if (left <= std::chrono::milliseconds::zero()) {
      failure = kProfileInUseElsewhere;
      return false;
    }
    if (alongsideOthers) {
      (void)parts_.driver.closeBrowsersOn(profile);
    } else {
      (void)parts_.driver.closeAllBrowsers();
    }
    if (!parts_.clock.waitFor(std::min<std::chrono::milliseconds>(left, std::chrono::seconds(4)), stop)) {
      failure = "stopped";
      return false;
    }
  }
  return true;
}

// The page is looked at once the launch returns and then after pauses of a quarter of the time waited
// so far, from 50 ms to half a second: a page that is ready is seen at once, a slow one is not asked
// many times. Each half second without the marker shows its -1; after `pageTries` of them the wait ends.
// The time waited is the pauses' own (the looks add theirs), so a clock's time scale applies to it.
//
// The marker shows once the page's text has arrived; its scripts may still be loading, and a file
// handed over before they run is ignored by the page. So the document is also let finish loading
// (bounded by the driver's load timeout) before anything is done on it.
bool LoginSetup::waitForPage(int page, std::stop_token stop, bool* markerSeen) {
  browser::BrowserDriver& driver = parts_.driver;
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds nextStatus = kStatusStep;
  for (int shown = 0; shown < parts_.profile.pageTries;) {
    long position = markerPosition(driver.getPageHtml(page, stop).value(), parts_.profile.pageMarker);
    if (stop.stop_requested()) return true;
    if (position != -1) {
      (void)driver.showStatusText(page, std::string(kLoadingStatus) + std::to_string(position), stop);
      if (markerSeen) *markerSeen = true;
      break;
    }
    if (waited >= nextStatus) {
      (void)driver.showStatusText(page, std::string(kLoadingStatus) + "-1", stop);
      nextStatus += kStatusStep;
      if (++shown == parts_.profile.pageTries) break;
    }
    std::chrono::milliseconds pause = nextLookAfter(waited, nextStatus - waited);
    if (!parts_.clock.waitFor(pause, stop)) return true;
    waited += pause;
  }
  bool loaded = driver.waitPageLoaded(page, stop).value();
  (void)driver.showStatusText(page, kLoadedStatus, stop);
  return loaded;
}

void rememberNickname(const std::string& runDir, const std::string& cacheId, const std::string& nickname,
                      const NicknameWriter& writeRow) {
  if (writeRow) writeRow(nickname);
  accounts::AccountFiles(runDir).updateNickname(cacheId, nickname, accounts::AccountFiles::IfMissing::Skip);
}

}  // namespace vidrella::publish
