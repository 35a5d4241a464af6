#pragma once
// The body of a run's worker thread: walks the account list top to bottom, gives each account a turn of
// a set number of attempts, and waits the configured intervals between videos, accounts and rounds.
// Every wait returns at once when the run is stopped, and after a stop nothing more is written.

#include <memory>
#include <stop_token>
#include <string>

#include "browser/browser_driver.h"
#include "common/clock.h"
#include "run/account_turn.h"
#include "run/material_source.h"
#include "run/publisher.h"
#include "run/repeat_guard.h"
#include "run/run_board.h"

namespace vidrella::run {

// What one attempt came to, for the callers that keep a record of attempts.
struct AttemptReport {
  std::string cacheId;
  std::string videoPath;  // "" when the attempt found no video
  PublishOutcome outcome;
  std::string nickname;   // the account's 昵称 cell when the attempt began
  int page = 0;           // the turn's page when the attempt ended (0: none)
  std::stop_token stop;   // the run's: browser calls of an observer return at once after a stop
};

class AttemptObserver {
 public:
  virtual ~AttemptObserver() = default;
  // After every attempt, also one the operator stopped.
  virtual void attemptFinished(const AttemptReport& report) = 0;
  // Just before the first click of the publish button (the outcome is not known yet).
  virtual void attemptSubmitting(const AttemptReport& /*report*/) {}
  // The turn's `page` still shows the failing attempt but is about to be closed (give-up) or left.
  virtual void pageLeaving(const AttemptReport& /*report*/, int /*page*/) {}
};

struct SchedulerParts {
  RunBoard& board;
  Clock& clock;
  browser::BrowserDriver& driver;
  MaterialSource& material;
  Publisher& publisher;
  AttemptObserver* observer = nullptr;
  RepeatGuard* repeats = nullptr;  // asked before each video is handed over; none: never asked
};

inline constexpr std::string_view kFailedStatus = "上传失败";

class UploadScheduler {
 public:
  // `giveUpSeconds` is the limit copied at the press that started the run (0: never give up).
  UploadScheduler(SchedulerParts parts, int giveUpSeconds) : parts_(parts), giveUpSeconds_(giveUpSeconds) {}

  // Runs rounds until the last one ends with looping off, or until `stop`.
  void run(std::stop_token stop);

 private:
  bool runRound(std::stop_token stop);
  bool waitBetweenRounds(std::stop_token stop);
  // One account's turn; false when the run was stopped.
  bool runTurn(int position, std::stop_token stop);
  bool attempt(AccountTurn& turn, int& done, std::stop_token stop);
  bool afterPublished(AccountTurn& turn, const std::string& path, int& done, std::stop_token stop);
  void endTurn(AccountTurn& turn);
  void emptyPublishedToday();
  bool pause(std::chrono::milliseconds duration, std::stop_token stop);

  SchedulerParts parts_;
  const int giveUpSeconds_;
  int perTurn_ = 0;
  std::string previousAccount_;  // the account of the last turn, whose 今天已发 the next turn empties
};

}  // namespace vidrella::run
