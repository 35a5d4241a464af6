#include "journal/run_journal.h"

#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "common/text.h"
#include "run/publish_steps.h"

namespace vidrella::journal {
namespace {

// "YYYYMMDD-HHMMSS.mmm" of a moment, local time: evidence folder names sort by age.
std::string folderStamp(Clock::TimePoint at) {
  // "2024-03-07 14:05:09" at 42 ms becomes "20240307-140509.042"; without the zero padding, names
  // within one second would not sort by age.
  std::string stamp;
  for (char c : formatLocalTime(at, "%Y-%m-%d %H:%M:%S"))
    if (c != '-' && c != ':') stamp.push_back(c == ' ' ? '-' : c);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms));
  return stamp + millis;
}

// The identity a read of the account's file gave, kept for the moments the file cannot be read (an edit
// half done, a sync tool's copy): a record written then still belongs to its account, so a later run finds
// the video it published and never uploads it again.
AccountIdentityOf rememberingIdentities(AccountIdentityOf read) {
  if (!read) return read;
  struct Known {
    std::mutex mutex;
    std::map<std::string, std::string> byCacheId;
  };
  return [read = std::move(read), known = std::make_shared<Known>()](const std::string& cacheId) {
    std::string identity = read(cacheId);
    std::lock_guard lock(known->mutex);
    if (!identity.empty()) return known->byCacheId[cacheId] = identity;
    auto remembered = known->byCacheId.find(cacheId);
    return remembered != known->byCacheId.end() ? remembered->second : identity;
  };
}

RunJournalParts withRememberedIdentities(RunJournalParts parts) {
  parts.identityOf = rememberingIdentities(std::move(parts.identityOf));
  return parts;
}

}  // namespace

int evidenceFoldersOf(std::string_view text) {
  std::string trimmed(text);
  // Spaces go wherever they stand, so "1 50" is 150. Empty text, or text starting with anything
  // but a digit, such as "-5", gives the default; "0" stays 0.
  std::erase(trimmed, ' ');
  if (trimmed.empty() || trimmed[0] < '0' || trimmed[0] > '9') return kDefaultEvidenceFolders;
  return static_cast<int>(std::min<long long>(text::leadingNumber(trimmed), INT_MAX));
}

RunJournal::RunJournal(RunJournalParts parts)
    : parts_(withRememberedIdentities(std::move(parts))),
      logsDir_(logsFolder(parts_.runDir)),
      writer_(logsDir_),
      evidence_(logsDir_) {
  for (const JournalRecord& record : readJournal(logsDir_, {}, parts_.warn)) {
    index_.note(record);
    tally_.add(record);
    planDays_.note(record);
  }
}

AccountFigures RunJournal::figuresOf(const std::string& cacheId) const {
  std::lock_guard lock(mutex_);
  return tally_.of(cacheId);
}

JournalRecord RunJournal::recordOf(const run::AttemptReport& report) {
  JournalRecord record;
  record.time = formatLocalTime(parts_.clock.now(), "%Y-%m-%d %H:%M:%S");
  record.cacheId = report.cacheId;
  if (parts_.identityOf) record.identity = parts_.identityOf(report.cacheId);
  record.nickname = maskSecrets(report.nickname);
  record.videoPath = report.videoPath;
  if (!report.videoPath.empty()) {
    Fingerprint print = fingerprints_.of(report.videoPath, report.stop);
    record.size = print.size;
    record.sha256 = print.sha256;
  }
  const run::PublishOutcome& outcome = report.outcome;
  record.category = outcome.category;
  record.title = outcome.title;
  record.result = resultOf(outcome, !report.videoPath.empty());
  record.reason = outcome.reason;
  // What a page seemed to say, when the page died meanwhile, is the browser's going.
  bool ended = record.result == AttemptResult::Failed || record.result == AttemptResult::Unconfirmed;
  if (ended && run::comesFromThePage(record.reason) && report.page > 0 &&
      !parts_.driver.isPageAlive(report.page))
    record.reason = run::FailureReason::BrowserGone;
  record.step = outcome.step;
  record.detail = maskSecrets(outcome.detail);
  record.steps = outcome.steps;
  record.passedOver = report.passedOver;
  record.planned = report.planned;
  return record;
}

std::string RunJournal::write(const JournalRecord& record) {
  std::string problem;
  if (!writer_.append(record, &problem) && parts_.warn) parts_.warn("journal: cannot append: " + problem);
  AccountFigures figures;
  {
    std::lock_guard lock(mutex_);
    index_.note(record);
    tally_.add(record);
    figures = tally_.of(record.cacheId);
  }
  planDays_.note(record);
  // Only these change the figures; a stopped run's record writes nothing into the list.
  bool counted = record.result == AttemptResult::Published || record.result == AttemptResult::Failed ||
                 record.result == AttemptResult::GivenUp || record.result == AttemptResult::Unconfirmed;
  if (counted && parts_.figuresChanged) parts_.figuresChanged(figures);
  return problem;
}

std::string RunJournal::attemptStarting(const run::AttemptReport& report) {
  JournalRecord record = recordOf(report);
  record.result = AttemptResult::Starting;
  return write(record);
}

std::string RunJournal::attemptSubmitting(const run::AttemptReport& report) {
  JournalRecord record = recordOf(report);
  record.result = AttemptResult::Submitting;
  record.step = run::steps::kSubmitPublication;
  return write(record);
}

std::string RunJournal::timeSkipped(const run::AttemptReport& report) {
  JournalRecord record = recordOf(report);
  record.result = AttemptResult::Skipped;
  record.reason = run::FailureReason::None;
  record.step = "plan";
  record.detail = "计划时间已过60分钟以上，跳过";
  return write(record);
}

void RunJournal::pageLeaving(const run::AttemptReport& report, int page) {
  // Taken before locking, so that other threads do not wait for the browser. A second call for the
  // account replaces the first snapshot.
  PageSnapshot snapshot = takeSnapshot(parts_.driver, page, report.stop);
  std::lock_guard lock(mutex_);
  leaving_[report.cacheId] = std::move(snapshot);
}

std::string RunJournal::attemptFinished(const run::AttemptReport& report) {
  JournalRecord record = recordOf(report);
  PageSnapshot snapshot;
  {
    std::lock_guard lock(mutex_);
    if (auto it = leaving_.find(report.cacheId); it != leaving_.end()) {
      snapshot = std::move(it->second);
      leaving_.erase(it);
    }
  }
  // An unconfirmed publication keeps its page too: the operator decides from it whether it went out.
  if (record.result == AttemptResult::Failed || record.result == AttemptResult::GivenUp ||
      record.result == AttemptResult::Unconfirmed) {
    if (snapshot.empty()) snapshot = takeSnapshot(parts_.driver, report.page, report.stop);
    std::vector<std::string> lines =
        parts_.statuses ? parts_.statuses->lastOf(report.cacheId) : std::vector<std::string>{};
    lines.push_back(std::string(run::reasonText(record.reason)) +
                    (record.step.empty() ? "" : " @ " + record.step) +
                    (record.detail.empty() ? "" : ": " + record.detail));
    int cap = parts_.evidenceFolders ? parts_.evidenceFolders() : kDefaultEvidenceFolders;
    record.evidence = evidence_.keep(folderStamp(parts_.clock.now()), report.cacheId, snapshot, lines, cap);
  }
  return write(record);
}

}  // namespace vidrella::journal
