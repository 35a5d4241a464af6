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
    case FailureReason::RecordNotWritten:
      return "运行记录无法写入";
    case FailureReason::ProxyCredentialsNeeded:
      return "代理需要用户名和密码";
  }
  return "";
}

namespace {
// Each reason's key, and whether it is the video's own (the page would refuse the same file again)
// rather than the account's, the browser's or the machine's.
struct ReasonRow {
  FailureReason reason;
  std::string_view key;
  bool theVideos;
};
constexpr ReasonRow kKeys[] = {
    {FailureReason::None, "", false},
    {FailureReason::Stopped, "stopped", false},
    {FailureReason::GivenUp, "timed_out", true},
    {FailureReason::NoPage, "browser_not_opened", false},
    {FailureReason::NotReady, "not_ready", false},
    {FailureReason::UploadRefused, "upload_refused", true},
    {FailureReason::CoverMissing, "cover_missing", false},
    {FailureReason::FirstPageNotReached, "first_page_not_reached", false},
    {FailureReason::NotLoggedIn, "not_logged_in", false},
    {FailureReason::QuotaUsedUp, "quota_0", false},
    {FailureReason::BrowserGone, "browser_gone", false},
    {FailureReason::Dialog, "dialog", false},
    {FailureReason::AlreadyPublished, "already_published", false},
    {FailureReason::ElementNotFound, "element_not_found", true},
    {FailureReason::ErrorPage, "error_page", false},
    {FailureReason::WrongPage, "wrong_page", false},
    {FailureReason::PlatformMoved, "platform_moved", false},
    {FailureReason::VideoMissing, "video_missing", false},
    {FailureReason::ProxyAuthFailed, "proxy_auth_failed", false},
    {FailureReason::ProxyUnavailable, "proxy_unavailable", false},
    {FailureReason::PageNotAsExpected, "page_not_as_expected", false},
    {FailureReason::VerificationRequired, "verification_required", false},
    {FailureReason::AccountFileUnreadable, "account_file_unreadable", false},
    {FailureReason::RecordNotWritten, "record_not_written", false},
    {FailureReason::ProxyCredentialsNeeded, "proxy_credentials_needed", false},
};

}  // namespace

std::string_view reasonKey(FailureReason reason) {
  for (const auto& [r, key, video] : kKeys)
    if (r == reason) return key;
  return "";
}

std::optional<FailureReason> reasonFromKey(std::string_view key) {
  for (const auto& [r, k, video] : kKeys)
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
    case FailureReason::ProxyCredentialsNeeded:
    case FailureReason::PageNotAsExpected:
    case FailureReason::VerificationRequired:
      return true;
    default:
      return false;
  }
}

// A give-up is the video's only while the page processed the file (the progress, or the publish button
// that the processing keeps inactive); one while the page opened or the file went up is not.
bool isTheVideosOwnFailure(const PublishOutcome& outcome) {
  if (outcome.published || outcome.unconfirmed) return false;
  bool theVideos = false;
  for (const auto& [r, key, video] : kKeys)
    if (r == outcome.reason) theVideos = video;
  return theVideos && (outcome.reason != FailureReason::GivenUp || outcome.step == "followProgress" ||
                       outcome.step == "submitPublication");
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
