#include "run/publisher.h"

#include <utility>

namespace vidrella::run {

std::string_view reasonText(FailureReason reason) {
  switch (reason) {
    case FailureReason::None:
      return "";
    case FailureReason::Stopped:
      return "stopped";
    case FailureReason::GivenUp:
      return "given up";
    case FailureReason::NoPage:
      return "browser not opened";
    case FailureReason::NotReady:
      return "not logged in or quota 0";
    case FailureReason::UploadRefused:
      return "upload refused";
    case FailureReason::CoverMissing:
      return "cover missing";
    case FailureReason::FirstPageNotReached:
      return "first page not reached";
    case FailureReason::NotLoggedIn:
      return "not logged in";
    case FailureReason::QuotaUsedUp:
      return "quota 0";
    case FailureReason::BrowserGone:
      return "browser gone";
    case FailureReason::Dialog:
      return "dialog";
    case FailureReason::AlreadyPublished:
      return "already published";
    case FailureReason::ElementNotFound:
      return "element not found";
    case FailureReason::ErrorPage:
      return "error page";
    case FailureReason::WrongPage:
      return "not the add-video page";
    case FailureReason::PlatformMoved:
      return "平台地址已变";
    case FailureReason::VideoMissing:
      return "video file missing";
    case FailureReason::ProxyAuthFailed:
      return "代理认证失败";
    case FailureReason::ProxyUnavailable:
      return "代理不可用";
    case FailureReason::PageNotAsExpected:
      return "页面与预期不符";
    case FailureReason::VerificationRequired:
      return "需要人工验证";
    case FailureReason::AccountFileUnreadable:
      return "账号文件无法读取";
  }
  return "";
}

namespace {
constexpr std::pair<FailureReason, std::string_view> kKeys[] = {
    {FailureReason::None, ""},
    {FailureReason::Stopped, "stopped"},
    {FailureReason::GivenUp, "timed_out"},
    {FailureReason::NoPage, "browser_not_opened"},
    {FailureReason::NotReady, "not_ready"},
    {FailureReason::UploadRefused, "upload_refused"},
    {FailureReason::CoverMissing, "cover_missing"},
    {FailureReason::FirstPageNotReached, "first_page_not_reached"},
    {FailureReason::NotLoggedIn, "not_logged_in"},
    {FailureReason::QuotaUsedUp, "quota_0"},
    {FailureReason::BrowserGone, "browser_gone"},
    {FailureReason::Dialog, "dialog"},
    {FailureReason::AlreadyPublished, "already_published"},
    {FailureReason::ElementNotFound, "element_not_found"},
    {FailureReason::ErrorPage, "error_page"},
    {FailureReason::WrongPage, "wrong_page"},
    {FailureReason::PlatformMoved, "platform_moved"},
    {FailureReason::VideoMissing, "video_missing"},
    {FailureReason::ProxyAuthFailed, "proxy_auth_failed"},
    {FailureReason::ProxyUnavailable, "proxy_unavailable"},
    {FailureReason::PageNotAsExpected, "page_not_as_expected"},
    {FailureReason::VerificationRequired, "verification_required"},
    {FailureReason::AccountFileUnreadable, "account_file_unreadable"},
};
}  // namespace

std::string_view reasonKey(FailureReason reason) {
  for (const auto& [r, key] : kKeys)
    if (r == reason) return key;
  return "";
}

std::optional<FailureReason> reasonFromKey(std::string_view key) {
  for (const auto& [r, k] : kKeys)
    if (k == key) return r;
  return std::nullopt;
}

bool comesFromThePage(FailureReason reason) {
  switch (reason) {
    case FailureReason::NotReady:
    case FailureReason::UploadRefused:
    case FailureReason::FirstPageNotReached:
    case FailureReason::NotLoggedIn:
    case FailureReason::QuotaUsedUp:
    case FailureReason::Dialog:
    case FailureReason::ElementNotFound:
    case FailureReason::ErrorPage:
    case FailureReason::WrongPage:
    case FailureReason::PlatformMoved:
    case FailureReason::ProxyAuthFailed:
    case FailureReason::ProxyUnavailable:
    case FailureReason::PageNotAsExpected:
    case FailureReason::VerificationRequired:
      return true;
    default:
      return false;
  }
}

bool endsTheTurn(FailureReason reason) {
  return !turnEndingStatus(reason).empty();
}

std::string_view turnEndingStatus(FailureReason reason) {
  switch (reason) {
    case FailureReason::NotLoggedIn:
      return "未登录";
    case FailureReason::VerificationRequired:
      return "需要人工验证";
    case FailureReason::QuotaUsedUp:
      return "今日额度已用完";
    case FailureReason::AccountFileUnreadable:
      return "账号文件无法读取";
    default:
      return "";
  }
}

}  // namespace vidrella::run
