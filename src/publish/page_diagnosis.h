#pragma once
// Says what the account's page is when it is not the add-video page ready for a file: an HTTP error
// answered by the platform, the browser's own error page, the login page, a verification a person must
// solve, the first page, a page none of the platform's known ones (the platform moved its pages), or
// the add-video address without the elements the profile names. Every reading
// comes from the page itself; a page that is not the platform's own says nothing of the account. A
// quota of 0 is believed only when it is still 0 once the page has settled: a page that is still loading
// may show 0 for a moment. Behind the account's proxy, what the browser could not fetch is the proxy's
// doing, never the platform's: no login or page is read into it.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "browser/browser_driver.h"
#include "common/clock.h"
#include "publish/platform_address.h"
#include "publish/platform_profile.h"
#include "run/publisher.h"

namespace vidrella::publish {

struct PageFault {
  run::PublishOutcome outcome;
  // The page did not load (a server error, HTTP 429, the browser's error page, no answer in time):
  // loading it again may help. Nothing the page said of the account is such a failure.
  bool loadFailed = false;
};

// What the account's proxy did to a page: `words` are the browser's ("ERR_CONNECTION_RESET"), or ours
// for a page that never came.
struct ProxyTrouble {
  run::FailureReason reason = run::FailureReason::None;
  std::string words;

  // "代理不可用：ERR_CONNECTION_RESET", "代理需要用户名和密码".
  std::string text() const;
};

// A page whose document never came through the proxy within the load timeout.
inline constexpr std::string_view kPageNeverCame = "页面在载入时限内没有送达";

// Whether the page at `address` failed through the account's proxy (`proxy`; no server: direct):
// refused credentials, credentials asked for that the account has not (407), the browser's error page,
// or (`loadTimedOut`) an empty document. nullopt for a direct account and for a page the proxy let
// through.
std::optional<ProxyTrouble> proxyTrouble(browser::BrowserDriver& driver, const browser::ProxySetting& proxy,
                                         int page, const std::string& address, bool loadTimedOut,
                                         std::stop_token stop);

class PageDiagnosis {
 public:
  // How long after a quota of 0 the page is read again.
  static constexpr std::chrono::seconds kQuotaSettleTime{3};

  // `clock` times the second look at a quota of 0; `proxy` is what the account's browser goes out
  // through (no server: direct).
  PageDiagnosis(browser::BrowserDriver& driver, const PlatformAddress& platform,
                const PlatformProfile& profile, Clock& clock, browser::ProxySetting proxy = {})
      : driver_(driver), platform_(platform), profile_(profile), clock_(clock), proxy_(std::move(proxy)) {}

  // Why the page took no file. `loadTimedOut`: the last load of the page did not finish in time.
  PageFault diagnose(int page, const std::string& videoPath, bool loadTimedOut, std::stop_token stop);

  // The platform's login page: a known login address, the profile's login form on the page, or "login"
  // in the page's path.
  bool isLoginPage(int page, const std::string& address, std::stop_token stop);
  // The profile's verification text in the page's text or title.
  bool showsVerification(int page, std::stop_token stop);

 private:
  PageFault onAddVideoAddress(int page, const std::string& address, const std::string& videoPath,
                              bool loadTimedOut, std::stop_token stop);
  PageFault onQuotaZero(int page, const std::string& address, const std::string& quota, std::stop_token stop);

  browser::BrowserDriver& driver_;
  const PlatformAddress& platform_;
  const PlatformProfile& profile_;
  Clock& clock_;
  const browser::ProxySetting proxy_;
};

}  // namespace vidrella::publish
