#include "run/publisher.h"

#include <iterator>

#include "run/publish_steps.h"

namespace vidrella::run {

namespace {

using enum FailureReason;

constexpr std::string_view kLogin = "在账号列表右键「配置登陆此账号」重新登录";
constexpr std::string_view kWaitForQuota = "等明天额度恢复后再发布，或减少该账号每天的发布数量";
constexpr std::string_view kSolveVerification = "打开该账号的浏览器完成验证";

// reason, key, text, the report page's words, what to do, turn-ending status, from the page, the video's
constexpr ReasonRow kReasons[] = {
    {None, "", "", "原因不明", "", "", false, false},
    {Stopped, "stopped", "stopped", "操作员停止", "", "", false, false},
    {GivenUp, "timed_out", "given up", "超时放弃", "", "", false, true},
    {NoPage, "browser_not_opened", "browser not opened", "浏览器无法打开", "", "", false, false},
    {NotReady, "not_ready", "not logged in or quota 0", "发布页未就绪", "", "", true, false},
    {UploadRefused, "upload_refused", "upload refused", "页面未接受视频文件", "", "", true, true},
    {CoverMissing, "cover_missing", "cover missing", "缺少封面", "", "", false, false},
    {FirstPageNotReached, "first_page_not_reached", "first page not reached", "发布后未回到首页", "", "",
     true, false},
    {NotLoggedIn, "not_logged_in", "not logged in", "未登录", kLogin, "未登录", true, false},
    {QuotaUsedUp, "quota_0", "quota 0", "今日发布额度已用完", kWaitForQuota, "今日额度已用完", true, false},
    {BrowserGone, "browser_gone", "browser gone", "浏览器或页面已关闭", "", "", false, false},
    {Dialog, "dialog", "dialog", "页面弹出对话框", "", "", true, false},
    {AlreadyPublished, "already_published", "already published", "视频已发布过", "", "", false, false},
    {ElementNotFound, "element_not_found", "element not found", "页面缺少元素（页面可能已改版）", "", "",
     true, true},
    {ErrorPage, "error_page", "error page", "浏览器错误页（平台无法访问）", "", "", true, false},
    {WrongPage, "wrong_page", "not the add-video page", "不在发布页", "", "", true, false},
    {PlatformMoved, "platform_moved", "平台地址已变", "平台地址已变", "", "", true, false},
    {VideoMissing, "video_missing", "video file missing", "视频文件已不存在", "", "", false, false},
    {ProxyAuthFailed, "proxy_auth_failed", "代理认证失败", "代理认证失败", "", "", true, false},
    {ProxyUnavailable, "proxy_unavailable", "代理不可用", "代理不可用", "", "", true, false},
    {PageNotAsExpected, "page_not_as_expected", "页面与预期不符", "页面与预期不符", "", "", true, false},
    {VerificationRequired, "verification_required", "需要人工验证", "需要人工验证", kSolveVerification,
     "需要人工验证", true, false},
    {AccountFileUnreadable, "account_file_unreadable", "账号文件无法读取", "账号文件无法读取", "",
     "账号文件无法读取", false, false},
    {RecordNotWritten, "record_not_written", "运行记录无法写入", "运行记录无法写入", "", "", false, false},
    {ProxyCredentialsNeeded, "proxy_credentials_needed", "代理需要用户名和密码", "代理需要用户名和密码", "",
     "", true, false},
};

constexpr bool rowsFollowTheReasons() {
  for (std::size_t i = 0; i < std::size(kReasons); ++i)
    if (kReasons[i].reason != static_cast<FailureReason>(i)) return false;
  return std::size(kReasons) == static_cast<std::size_t>(kLastFailureReason) + 1;
}
static_assert(rowsFollowTheReasons(), "one row per reason, in the order of the reasons");

}  // namespace

std::span<const ReasonRow> reasonRows() {
  return kReasons;
}

const ReasonRow& reasonRow(FailureReason reason) {
  auto at = static_cast<std::size_t>(reason);
  return at < std::size(kReasons) ? kReasons[at] : kReasons[0];
}

std::string_view reasonText(FailureReason reason) {
  return reasonRow(reason).text;
}

std::string_view reasonKey(FailureReason reason) {
  return reasonRow(reason).key;
}

std::optional<FailureReason> reasonFromKey(std::string_view key) {
  for (const ReasonRow& row : kReasons)
    if (row.key == key) return row.reason;
  return std::nullopt;
}

bool comesFromThePage(FailureReason reason) {
  return reasonRow(reason).fromThePage;
}

// Derived from the status text, so giving a reason a text in turnEndingStatus also makes it end
// the turn.
bool endsTheTurn(FailureReason reason) {
  return !turnEndingStatus(reason).empty();
}

std::string_view turnEndingStatus(FailureReason reason) {
  return reasonRow(reason).turnEndingStatus;
}

// A give-up is the video's only while the page processed the file (the progress, or the publish button
// that the processing keeps inactive); one while the page opened or the file went up is not.
bool isTheVideosOwnFailure(const PublishOutcome& outcome) {
  if (outcome.published || outcome.unconfirmed) return false;
  return reasonRow(outcome.reason).theVideos &&
         (outcome.reason != FailureReason::GivenUp || outcome.step == steps::kFollowProgress ||
          outcome.step == steps::kSubmitPublication);
}

}  // namespace vidrella::run
