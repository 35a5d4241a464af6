#pragma once
// The body of a run's worker thread: walks the account list top to bottom, gives each account a turn of
// a set number of attempts, and waits the configured intervals between videos, accounts and rounds.
// Every wait returns at once when the run is stopped, and after a stop nothing more is written.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "browser/browser_driver.h"
#include "common/clock.h"
#include "run/account_turn.h"
#include "run/material_source.h"
#include "run/plan_settings.h"
#include "run/publish_plan.h"
#include "run/publisher.h"
#include "run/repeat_guard.h"
#include "run/run_board.h"
#include "run/run_settings.h"
#include "run/turns_in_progress.h"

namespace vidrella::run {

// What one attempt came to, for the callers that keep a record of attempts.
struct AttemptReport {
  std::string cacheId;
  std::string videoPath;  // "" when the attempt found no video
  PublishOutcome outcome;
  std::string nickname;  // the account's 昵称 cell when the attempt began
  int page = 0;          // the turn's page when the attempt ended (0: none)
  std::stop_token stop;  // the run's: browser calls of an observer return at once after a stop
  // The page refused the video once too often: the run passes it over from now on.
  bool passedOver = false;
  std::string planned;  // the plan's time ("HH:MM") the attempt is for; "" outside the plan
};

// The calls that note an attempt answer "" once the observer's record of it is on disk, otherwise why
// it could not be written (the system's words and the file). Never twice rests on that record, so the
// run then stops before anything more can go out.
class AttemptObserver {
 public:
  virtual ~AttemptObserver() = default;
  // After every attempt, also one the operator stopped.
  virtual std::string attemptFinished(const AttemptReport& report) = 0;
  // Just before the publication begins, before the video can be handed to a page: nothing has gone out.
  virtual std::string attemptStarting(const AttemptReport& /*report*/) { return {}; }
  // Just before the first click of the publish button (the outcome is not known yet).
  virtual std::string attemptSubmitting(const AttemptReport& /*report*/) { return {}; }
  // The turn's `page` still shows the failing attempt but is about to be closed (give-up) or left.
  virtual void pageLeaving(const AttemptReport& /*report*/, int /*page*/) {}
  // A planned time (report.planned) passed too long ago to be made up: nothing is tried for it.
  virtual std::string timeSkipped(const AttemptReport& /*report*/) { return {}; }
  // The run stopped because the attempt's record could not be written; `message` says so.
  virtual void recordNotWritten(const AttemptReport& /*report*/, std::string_view /*message*/) {}
};

// The operator's words for a record that could not be written, `why` being the system's.
std::string recordNotWrittenText(std::string_view why);

// A browser a turn left open for a person (a verification to solve).
struct LeftBrowser {
  int browserId = 0;
  int page = 0;
};

// What one run leaves for the next run of the same controller: the accounts of its last turns (one per
// line of turns), whose 今天已发 the next run empties as it begins, as a new turn empties the one before;
// and the browsers left open for a person, which the account's next turn takes up instead of opening
// another on the same profile (which would close them).
class RunMemory {
 public:
  void leaveBrowser(const std::string& cacheId, LeftBrowser browser) {
    std::lock_guard lock(mutex_);
    leftBrowsers_[cacheId] = browser;
  }
  // The account's browser left open, now the caller's; nullopt when none was.
  std::optional<LeftBrowser> takeLeftBrowser(const std::string& cacheId) {
    std::lock_guard lock(mutex_);
    auto it = leftBrowsers_.find(cacheId);
    if (it == leftBrowsers_.end()) return std::nullopt;
    LeftBrowser browser = it->second;
    leftBrowsers_.erase(it);
    return browser;
  }

  void rememberLastTurns(std::vector<std::string> cacheIds) {
    std::lock_guard lock(mutex_);
    lastTurns_ = std::move(cacheIds);
  }
  std::vector<std::string> lastTurns() const {
    std::lock_guard lock(mutex_);
    return lastTurns_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lastTurns_;
  std::map<std::string, LeftBrowser> leftBrowsers_;
};

struct SchedulerParts {
  RunBoard& board;
  Clock& clock;
  browser::BrowserDriver& driver;
  MaterialSource& material;
  Publisher& publisher;
  AttemptObserver* observer = nullptr;
  std::function<void(std::string_view)> tell;  // a message for the operator
  RepeatGuard* repeats = nullptr;              // asked before each video is handed over; none: never asked
  RunMemory* memory = nullptr;  // kept from run to run by the controller; none: nothing remembered
  // Ends this run as a stop does (never a later run); none: the scheduler ends the run by itself.
  std::function<void()> halt = {};
  // What the journal says of each account's days (a plan's run); none: only what this run did.
  PlanHistory* plan = nullptr;
  // An account's own plan members; `problem` gets why its file's members are refused. None: the
  // window's settings for every account.
  AccountPlanOf accountPlan = {};
  // Told as each turn takes its account and as it ends; none: nobody asks.
  TurnsInProgress* turnsInProgress = nullptr;
};

inline constexpr std::string_view kFailedStatus = "上传失败";
// A verification in a browser on a Grid, which nobody can see: its browser goes as at any turn's end.
inline constexpr std::string_view kRemoteVerificationStatus = "需要人工验证（远程浏览器无人可见，已关闭）";
// With looping on and no account in the list, said once per run.
inline constexpr std::string_view kNothingToDo = "账号列表没有账号，没有可发布的视频；每轮之间至少等待1秒";

// A video the page refuses this often for the same reason of its own in one run is passed over for the
// rest of the run.
inline constexpr int kRefusalsBeforePassingOver = 3;
// The status text of a video passed over for that.
std::string refusedStatusText(std::string_view reason, std::string_view videoPath);

// The status text of a planned time passed too long ago to be made up.
std::string skippedTimeText(std::string_view nominal);

// The status text of a published video that could be neither deleted nor moved away.
std::string undisposableStatusText(std::string_view videoPath);

// With one turn at a time (the default) the accounts take their turns one after the other. With more,
// up to that many turns run at once, each on its own thread, browser and row, in list order: when a turn
// ends, the next account not yet served in the round starts in its place.
class UploadScheduler {
 public:
  // `giveUpSeconds` is the limit copied at the press that started the run (0: never give up).
  UploadScheduler(SchedulerParts parts, int giveUpSeconds, int parallelTurns = 1)
      : parts_(parts),
        giveUpSeconds_(giveUpSeconds),
        parallelTurns_(std::clamp(parallelTurns, 1, kMostParallelTurns)),
        slots_(static_cast<std::size_t>(parallelTurns_)) {}

  // Runs rounds until the last one ends with looping off, or until `stop`.
  void run(std::stop_token stop);

 private:
  // What one line of turns (a slot) remembers between its turns.
  struct Slot {
    std::string previousAccount;  // whose 今天已发 the slot's next turn empties
  };
  struct ParallelRound;
  class VideoClaim;
  struct PlannedAccount;
  using AfterTurn = std::function<bool(int position, std::stop_token stop)>;

  bool runRound(std::stop_token stop);
  void tellOnceNothingToDo();
  bool runTurnsInOrder(int n, std::stop_token stop);
  bool runTurnsInParallel(int n, std::stop_token stop);
  // Runs the turns of `round` on up to parallelTurns_ slots; `afterTurn` follows each turn.
  bool runInSlots(ParallelRound& round, const AfterTurn& afterTurn, std::stop_token stop);
  // The publishing plan instead of rounds (planned_run.cpp).
  void runPlan(std::stop_token stop);
  std::vector<PlannedAccount> planOfTheDay(Clock::TimePoint now, std::stop_token stop);
  bool skipMissedTime(const std::string& cacheId, int position, const PlannedTime& time,
                      std::stop_token stop);
  bool runPlannedTurns(const std::vector<PlannedAccount>& due, std::stop_token stop);
  void showNextPublication(const PlannedAccount& account);
  void tellTheDaysPlan(const std::vector<PlannedAccount>& accounts, const std::string& date);
  void notePlannedAttempt(const AttemptReport& report);
  std::string plannedTimeOf(const std::string& cacheId);
  bool forbiddenNow() const;
  bool waitBetweenRounds(std::stop_token stop);
  bool waitAfterTurn(std::stop_token stop);
  // One account's turn; false when the run was stopped.
  bool runTurn(int position, Slot& slot, std::stop_token stop);
  // One video of the turn; false when the run was stopped. `endedBy` is set to a reason after which the
  // turn ends at once (see endsTheTurn).
  bool attempt(AccountTurn& turn, int& done, FailureReason& endedBy, std::stop_token stop);
  void tellFailure(AccountTurn& turn, const std::string& path, const PublishOutcome& failed);
  // Tells the observer the attempt's end; false, after stopping the run, when its record is not on disk.
  bool noteFinished(AccountTurn& turn, AttemptReport& report);
  // Stops the run for a record that could not be written, saying `why`; returns false.
  bool haltForRecord(AccountTurn& turn, const AttemptReport& report, std::string_view why);
  bool halted() const { return halted_.load(); }
  std::string pickFor(AccountTurn& turn, std::stop_token stop);
  bool afterPublished(AccountTurn& turn, const std::string& path, int& done, std::stop_token stop);
  bool skipEarlierPublication(AccountTurn& turn, const std::string& path, const EarlierPublication& earlier,
                              AttemptReport& report, std::stop_token stop);
  // Deletes or moves away a published video; one that stays is passed over. false after a stop.
  bool disposePublished(AccountTurn& turn, const std::string& path);
  // The video is not tried again in this run; the account is told once, with `why` in the log line.
  void passOver(AccountTurn& turn, const std::string& path, std::string_view text, std::string_view why = {});
  bool isPassedOver(const std::string& path);
  // Counts a failure of the video's own; true when it is the one that passes the video over.
  bool countRefusal(const std::string& path, const PublishOutcome& outcome);
  // Adds the video to those no turn of this run tries again; false when it was there already.
  bool markPassedOver(const std::string& path);
  // Closes the turn's browser; one showing a verification (`forAPerson`) stays open on this machine.
  void endTurn(AccountTurn& turn, bool forAPerson, std::stop_token stop);
  void takeUpLeftBrowser(AccountTurn& turn);
  RunMemory& memory() { return parts_.memory ? *parts_.memory : ownMemory_; }
  void emptyPublishedToday(Slot& slot);
  bool pause(std::chrono::milliseconds duration, std::stop_token stop);
  bool waitForNewestBrowser(std::stop_token stop);
  bool memoryHoldsAnotherBrowser(int running);
  void turnStarted(AccountTurn& turn);
  void turnEnded(AccountTurn& turn);

  SchedulerParts parts_;
  const int giveUpSeconds_;
  const int parallelTurns_;
  int perTurn_ = 0;
  bool firstTurnOfRun_ = true;
  bool lastRoundEmpty_ = false;  // the round had no account at all
  bool toldNothingToDo_ = false;
  std::atomic<bool> halted_{false};  // a record could not be written: no turn goes on
  std::vector<Slot> slots_;          // one per turn that may run at once; they last from round to round
  RunMemory ownMemory_;              // without the controller's memory

  // Shared by the turns running at once.
  std::mutex mutex_;
  std::set<std::string> videosInProgress_;  // a video one turn publishes is no other turn's
  std::set<std::string> passedOver_;        // videos no turn of this run tries again
  std::map<std::pair<std::string, FailureReason>, int> refusals_;  // (video, reason) -> failures
  std::map<AccountTurn*, bool> runningTurns_;  // turn -> whether its first attempt has ended

  // The publishing plan's run.
  bool planMode_ = false;
  std::map<std::string, std::string> plannedTimes_;  // account -> the time its turn now serves
  // Without the journal's days: what this run did, by account and date.
  std::map<std::pair<std::string, std::string>, PlanDay> daysOfThisRun_;
  std::set<std::string> toldProblems_;  // accounts whose refused plan members were told
  Clock::TimePoint forbiddenEnded_{};   // when the forbidden hours that held the plan ended
};

// How many browsers of the measured size still fit in the memory the machine has free, given that
// `running` of them run already. nullopt when the figures cannot be had.
std::optional<int> browsersThatFit(const std::vector<std::int64_t>& measuredBytes,
                                   std::int64_t availableBytes);

}  // namespace vidrella::run
