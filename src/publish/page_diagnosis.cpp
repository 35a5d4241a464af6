#include "publish/page_diagnosis.h"

#include <algorithm>

#include "common/text.h"
#include "platform/file_ops.h"
#include "publish/browser_error_page.h"
#include "publish/known_pages.h"
#include "publish/page_elements.h"
#include "run/publish_steps.h"

namespace vidrella::publish {
namespace {

using run::FailureReason;
using run::PublishOutcome;

PageFault fault(FailureReason reason, std::string detail, bool loadFailed = false) {
  return {PublishOutcome::failure(reason, run::steps::kStartUpload, std::move(detail)), loadFailed};
}

// Lets a quota written with gaps be read whole: "1 000" becomes "1000", whose leading number is
// 1000 and not 1. Other whitespace stays.
std::string withoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

bool timedOut(browser::FailureKind kind) {
  return kind == browser::FailureKind::Timeout;
}

// The browser's error codes for a proxy that asked for credentials it did not get.
bool isProxyAuthError(std::string_view errorCode) {
  return errorCode.find("ERR_PROXY_AUTH_") != std::string_view::npos;
}

constexpr int kProxyAuthenticationRequired = 407;

// Nothing of the document arrived: a blank page, or a body without a single element.
bool isEmptyDocument(browser::BrowserDriver& driver, int page, const std::string& address,
                     std::stop_token stop) {
  if (address.empty() || text::asciiLower(address).starts_with("about:")) return true;
  return driver.getElementText(page, "body *", 1, stop).failure() == browser::FailureKind::ElementNotFound;
}

}  // namespace

std::optional<ProxyTrouble> proxyTrouble(browser::BrowserDriver& driver, const browser::ProxySetting& proxy,
                                         int page, const std::string& address, bool loadTimedOut,
                                         std::stop_token stop) {
  if (std::string refusal = driver.proxyRefusal(page); !refusal.empty())
    return ProxyTrouble{FailureReason::ProxyAuthFailed, {}};
  if (proxy.server.empty()) return std::nullopt;
  const FailureReason askedForCredentials =
      proxy.user.empty() ? FailureReason::ProxyCredentialsNeeded : FailureReason::ProxyAuthFailed;
  const ProxyTrouble neverCame{FailureReason::ProxyUnavailable, std::string(kPageNeverCame)};
  browser::DriverResult<std::string> html = driver.getPageHtml(page, stop);
  // A page still waiting for its document answers no reading in time: no use asking it more.
  if (loadTimedOut && html.failure() == browser::FailureKind::Timeout) return neverCame;
  if (isBrowserErrorPage(address, html.value())) {
    std::string error = driver.getElementText(page, kBrowserErrorCode, 1, stop);
    if (isProxyAuthError(error)) return ProxyTrouble{askedForCredentials, {}};
    return ProxyTrouble{FailureReason::ProxyUnavailable, error.empty() ? "browser error page" : error};
  }
  // Chromium shows the proxy's own 407 answer as the document when it has no credentials to give.
  if (driver.getPageHttpStatus(page, stop).value() == kProxyAuthenticationRequired)
    return ProxyTrouble{askedForCredentials, {}};
  if (loadTimedOut && isEmptyDocument(driver, page, address, stop)) return neverCame;
  return std::nullopt;
}

std::string ProxyTrouble::text() const {
  return std::string(run::reasonText(reason)) + (words.empty() ? "" : "：" + words);
}

PageFault PageDiagnosis::diagnose(int page, const std::string& videoPath, bool loadTimedOut,
                                  std::stop_token stop) {
  browser::DriverResult<std::string> read = driver_.getPageUrl(page, stop);
  if (!read.ok()) return fault(FailureReason::NotReady, read.reason(), timedOut(read.failure()));
  const std::string address = read.value();
  if (std::optional<ProxyTrouble> trouble =
          proxyTrouble(driver_, proxy_, page, address, loadTimedOut, stop)) {
    // Only a proxy that failed the connection may do better on another try; credentials stay wrong.
    return fault(trouble->reason, (trouble->words.empty() ? "" : trouble->words + " ") + "at " + address,
                 trouble->reason == FailureReason::ProxyUnavailable);
  }
  if (isBrowserErrorPage(address, driver_.getPageHtml(page, stop).value())) {
    std::string error = driver_.getElementText(page, kBrowserErrorCode, 1, stop);
    return fault(isProxyError(error) ? FailureReason::ProxyUnavailable : FailureReason::ErrorPage,
                 (error.empty() ? "" : error + " ") + "at " + address, true);
  }
  if (int status = driver_.getPageHttpStatus(page, stop).value(); status >= 400)
    return fault(FailureReason::ErrorPage, "HTTP " + std::to_string(status) + " at " + address,
                 status >= 500 || status == 429);
  if (platform_.isAddVideoPage(address))
    return onAddVideoAddress(page, address, videoPath, loadTimedOut, stop);
  if (isLoginPage(page, address, stop)) return fault(FailureReason::NotLoggedIn, "login page at " + address);
  if (showsVerification(page, stop))
    return fault(FailureReason::VerificationRequired, "verification page at " + address);
  // Sent to the add-video page, the page landed on none of the platform's known pages.
  if (!platform_.isFirstPage(address)) return fault(FailureReason::PlatformMoved, address);
  return fault(FailureReason::WrongPage, address);
}

// On the add-video page a quota above 0 means the handover failed (the file is gone, or the page refused
// it); a quota of 0 is looked at in onQuotaZero. Without the quota element the page is not the add-video
// page as the profile knows it.
PageFault PageDiagnosis::onAddVideoAddress(int page, const std::string& address, const std::string& videoPath,
                                           bool loadTimedOut, std::stop_token stop) {
  browser::DriverResult<std::string> read = PageElements(driver_, page, stop).text(profile_.quota);
  bool found = read.ok();
  if (!found && read.failure() != browser::FailureKind::ElementNotFound)
    return fault(FailureReason::NotReady, read.reason(), timedOut(read.failure()));
  if (found) {
    std::string quota = read.value();
    if (text::leadingNumber(withoutSpaces(quota)) <= 0) return onQuotaZero(page, address, quota, stop);
    if (!platform::fileExists(videoPath)) return fault(FailureReason::VideoMissing, videoPath);
    return fault(FailureReason::UploadRefused, "strong=" + quota);
  }
  if (isLoginPage(page, address, stop)) return fault(FailureReason::NotLoggedIn, "login page at " + address);
  if (showsVerification(page, stop))
    return fault(FailureReason::VerificationRequired, "verification page at " + address);
  return fault(FailureReason::PageNotAsExpected,
               "no '" + shownSelectors(profile_.quota) + "' (quota) on the add-video page" +
                   (loadTimedOut ? " (the page did not finish loading in time)" : ""),
               loadTimedOut);
}

// A 0 that is gone a moment later was the page still loading: the attempt fails, the account's turn goes
// on. A 0 that stays means a used-up quota for a logged-in account and a logout for one without nickname;
// both end the turn.
PageFault PageDiagnosis::onQuotaZero(int page, const std::string& address, const std::string& quota,
                                     std::stop_token stop) {
  if (!clock_.waitFor(kQuotaSettleTime, stop) || stop.stop_requested())
    return fault(FailureReason::Stopped, "strong=" + quota);
  PageElements elements(driver_, page, stop);
  browser::DriverResult<std::string> again = elements.text(profile_.quota);
  if (!again.ok())
    return fault(FailureReason::NotReady, "strong=" + quota + ", then " + again.reason(),
                 timedOut(again.failure()));
  if (text::leadingNumber(withoutSpaces(again.value())) > 0)
    return fault(FailureReason::NotReady,
                 "strong=" + quota + " while the page loaded, then " + again.value());
  if (!elements.text(profile_.nickname).value().empty())
    return fault(FailureReason::QuotaUsedUp, "strong=" + quota);
  if (!isLoginPage(page, address, stop) && showsVerification(page, stop))
    return fault(FailureReason::VerificationRequired, "verification page at " + address);
  return fault(FailureReason::NotLoggedIn, "strong=" + quota);
}

bool PageDiagnosis::isLoginPage(int page, const std::string& address, std::stop_token stop) {
  return KnownPages(driver_, platform_, profile_).isLoginPage(page, address, stop);
}

bool PageDiagnosis::showsVerification(int page, std::stop_token stop) {
  return KnownPages(driver_, platform_, profile_).showsVerification(page, stop);
}

}  // namespace vidrella::publish
