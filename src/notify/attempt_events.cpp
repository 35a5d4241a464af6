#include "notify/attempt_events.h"

#include <filesystem>
#include <system_error>

#include "common/file_util.h"
#include "common/text.h"

namespace vidrella::notify {
namespace {

std::string accountWords(const std::string& account, const std::string& nickname) {
  return "账号 " + account + (nickname.empty() ? std::string() : "（" + nickname + "）");
}

// "需要人工验证，请打开该账号的浏览器完成验证"
std::string pleaseDo(const run::ReasonRow& reason) {
  return std::string(reason.text) + "，请" + std::string(reason.todo);
}

// An attempt that failed: not published, not stopped, and not one that never handed a video over.
void removeFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(files::toFsPath(path), ignored);
}

bool failed(const run::PublishOutcome& outcome) {
  using run::FailureReason;
  return !outcome.published && outcome.reason != FailureReason::None &&
         outcome.reason != FailureReason::Stopped && outcome.reason != FailureReason::AlreadyPublished &&
         outcome.reason != FailureReason::RecordNotWritten;
}

}  // namespace

AttemptEvents::AttemptEvents(Notifier& notifier, Clock& clock, std::string logsDir)
    : notifier_(notifier), clock_(clock), logsDir_(std::move(logsDir)) {}

std::string AttemptEvents::markerPath() const {
  return files::joinPath(logsDir_, kRunMarkerFile);
}

void AttemptEvents::programStarted() {
  std::optional<std::string> marker = files::readFile(markerPath());
  if (!marker) return;
  // runStarted ends the time with a newline, trimmed here; an empty marker is still told, without
  // the time.
  std::string began = std::string(text::trimWhitespace(*marker));
  notifier_.send({NotifyKind::StoppedByFault,
                  {},
                  {},
                  "程序意外停止：上次发布" + (began.empty() ? std::string() : "（开始于 " + began + "）") +
                      "没有正常结束",
                  {}});
  // Removed only after the message is handed over: were the program to end in between, the next
  // start would tell it again.
  removeFile(markerPath());
}

void AttemptEvents::runStarted() {
  {
    std::lock_guard lock(mutex_);
    tallies_.clear();
    order_.clear();
  }
  files::ensureDirectory(logsDir_);
  files::writeFileAtomically(markerPath(), formatLocalTime(clock_.now(), "%Y-%m-%d %H:%M:%S") + "\n");
}

void AttemptEvents::runEnded(bool byItself) {
  NotifyMessage message{NotifyKind::RunEnded, {}, {}, byItself ? "发布结束" : "发布已停止", {}};
  {
    std::lock_guard lock(mutex_);
    for (const std::string& account : order_) {
      const Tally& tally = tallies_[account];
      message.accounts.push_back({account, tally.nickname, tally.published, tally.failed});
      message.text += "；" + accountWords(account, tally.nickname) + " 发布 " +
                      std::to_string(tally.published) + " 个，失败 " + std::to_string(tally.failed) + " 个";
    }
  }
  if (message.accounts.empty()) message.text += "；没有账号发布视频";
  notifier_.send(std::move(message));
  removeFile(markerPath());
}

std::string AttemptEvents::attemptFinished(const run::AttemptReport& report) {
  const run::PublishOutcome& outcome = report.outcome;
  bool threeInARow = false;
  {
    std::lock_guard lock(mutex_);
    auto [tally, first] = tallies_.try_emplace(report.cacheId);
    if (first) order_.push_back(report.cacheId);
    if (!report.nickname.empty()) tally->second.nickname = report.nickname;
    if (outcome.published) {
      ++tally->second.published;
      tally->second.failedInARow = 0;
    } else if (failed(outcome)) {
      ++tally->second.failed;
      threeInARow = ++tally->second.failedInARow % kFailuresInARow == 0;
    }
  }
  using run::FailureReason;
  if (outcome.reason == FailureReason::NotLoggedIn)
    tell(NotifyKind::LoggedOut, report, "未登录，请重新登录");
  else if (outcome.reason == FailureReason::QuotaUsedUp)
    tell(NotifyKind::QuotaUsedUp, report, std::string(run::reasonRow(outcome.reason).pageWords));
  else if (outcome.reason == FailureReason::VerificationRequired)
    tell(NotifyKind::VerificationRequired, report, pleaseDo(run::reasonRow(outcome.reason)));
  if (threeInARow)
    tell(NotifyKind::FailuresInARow, report,
         "连续 " + std::to_string(kFailuresInARow) + " 次发布失败，最近一次：" +
             std::string(run::reasonText(outcome.reason)));
  return {};  // keeps no record of its own
}

void AttemptEvents::recordNotWritten(const run::AttemptReport& report, std::string_view message) {
  tell(NotifyKind::RecordNotWritten, report, std::string(message));
}

void AttemptEvents::loggedOutAtCheck(const std::string& account, const std::string& nickname) {
  notifier_.send({NotifyKind::LoggedOut,
                  account,
                  nickname,
                  accountWords(account, nickname) + " 未登录，请重新登录",
                  {}});
}

void AttemptEvents::tell(NotifyKind kind, const run::AttemptReport& report, std::string text) {
  notifier_.send({kind,
                  report.cacheId,
                  report.nickname,
                  accountWords(report.cacheId, report.nickname) + " " + text,
                  {}});
}

}  // namespace vidrella::notify
