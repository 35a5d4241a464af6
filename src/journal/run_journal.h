#pragma once
// The run's journal as the scheduler sees it: after every attempt it writes one record (with the video's
// size and SHA-256), keeps the evidence of a failure, and updates the never-twice index and the
// per-account figures; before the publication begins it notes the attempt (nothing can have gone out
// yet, and a record that cannot be written stops the run before anything does), and before the publish
// button it notes it again, so that a crash after it still keeps the video from a second upload. Built
// once per program from the journal files on disk.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "browser/browser_driver.h"
#include "common/clock.h"
#include "journal/account_tally.h"
#include "journal/evidence_keeper.h"
#include "journal/file_fingerprints.h"
#include "journal/journal_files.h"
#include "journal/plan_days.h"
#include "journal/published_index.h"
#include "journal/status_history.h"
#include "run/upload_scheduler.h"

namespace vidrella::journal {

struct RunJournalParts {
  std::string runDir;
  Clock& clock;
  browser::BrowserDriver& driver;
  const StatusHistory* statuses = nullptr;    // the last status texts for the evidence
  std::function<int()> evidenceFolders = {};  // the cap (编辑框_证据保留数); none: 200
  std::function<void(const AccountFigures&)> figuresChanged = {};  // after every record
  WarningSink warn = {};                                           // unreadable journal lines, write failures
  AccountIdentityOf identityOf = {};  // whose records they are; none: the account known by its cache id
};

class RunJournal final : public run::AttemptObserver {
 public:
  explicit RunJournal(RunJournalParts parts);

  std::string attemptFinished(const run::AttemptReport& report) override;
  std::string attemptStarting(const run::AttemptReport& report) override;
  std::string attemptSubmitting(const run::AttemptReport& report) override;
  void pageLeaving(const run::AttemptReport& report, int page) override;
  std::string timeSkipped(const run::AttemptReport& report) override;

  // The never-twice check the scheduler asks.
  run::RepeatGuard& repeats() { return index_; }
  // Each account's days as the publishing plan asks them.
  run::PlanHistory& planDays() { return planDays_; }
  AccountFigures figuresOf(const std::string& cacheId) const;
  std::string logsDir() const { return logsDir_; }

 private:
  JournalRecord recordOf(const run::AttemptReport& report);
  // "" once the record is on disk, else why not.
  std::string write(const JournalRecord& record);

  RunJournalParts parts_;
  const std::string logsDir_;
  JournalWriter writer_;
  EvidenceKeeper evidence_;
  FileFingerprints fingerprints_;
  PublishedIndex index_{fingerprints_, parts_.identityOf};
  PlanDays planDays_{parts_.identityOf};
  mutable std::mutex mutex_;
  AccountTally tally_;
  std::map<std::string, PageSnapshot> leaving_;  // account -> its failing page before it was closed or left
};

// The evidence cap an edit box's text gives: its leading number, 200 when it has none.
int evidenceFoldersOf(std::string_view text);

inline constexpr std::string_view kEvidenceFoldersControl = "编辑框_证据保留数";

}  // namespace vidrella::journal
