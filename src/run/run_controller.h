#pragma once
// The start/stop toggle behind the 开始 button and the hot key Ctrl+Alt+K. Starting copies the give-up
// limit and starts a worker thread that runs the scheduler; stopping ends the run at once: the caption
// changes, every wait and browser call in progress returns, and nothing more is written or disposed of.
// The toggle runs on the UI thread and never waits for a worker: a start while the last run is still
// ending (a file being moved, a browser closing) shows kWaitingCaption and begins the new run on a thread
// of its own once the old worker has ended; a press meanwhile cancels that start.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "run/upload_scheduler.h"

namespace vidrella::run {

struct RunParts {
  form::FormModel& form;
  Clock& clock;
  browser::BrowserDriver& driver;
  MaterialSource& material;
  Publisher& publisher;
  RunLog* log = nullptr;
  AttemptObserver* observer = nullptr;
  std::function<void(std::string_view)> tell;  // a message box for the operator
  RepeatGuard* repeats = nullptr;              // videos published before; none: never asked
  PlanHistory* plan = nullptr;                 // the journal's days for a plan's run
  AccountPlanOf accountPlan = {};
  // Told on the worker thread as a run begins and once it has ended (stopped or by itself).
  std::function<void()> runStarting = {};
  std::function<void(bool endedByItself)> runEnded = {};
};

class RunController {
 public:
  explicit RunController(RunParts parts) : parts_(parts) {}
  ~RunController();  // stops a run in progress and waits for its worker
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  void toggle();
  // Stops a run in progress, or cancels a start still waiting for the last run to end, as the toggle
  // does; does nothing when neither is on.
  void stop();
  // A worker is on and has not been stopped.
  bool running() const;
  // Told, on the worker thread, when a run ends by itself (the last round with looping off).
  void onEndedByItself(std::function<void()> ended) { ended_ = std::move(ended); }
  // Waits until a waiting start has begun its run or given up, and every worker has ended (tests, close).
  void waitForWorker();
  // Whether a turn of the run on now works for the account (from any thread): from the moment the turn
  // takes the account until it ends, and never once the run is stopped. A browser a turn left open for
  // a person is no turn's.
  bool inTurn(const std::string& cacheId) const;

 private:
  struct Settings {
    int giveUpSeconds;
    int parallelTurns;
  };
  void start(Settings settings);
  // Starts the worker; called with mutex_ held.
  void launch(Settings settings);
  // The thread of a start that waits for the last run to end.
  void startWhenEnded(Settings settings, std::stop_token cancelled);
  // Stops the current run; with `only`, only when that is the current run's token. false when nothing
  // was stopped.
  bool stopRun(const std::stop_token* only = nullptr);
  // The run of `run` ends itself as a stop ends it; a later run is left alone.
  void halt(const std::stop_token& run);
  // Takes the threads that are no longer the current run's (the waiting start's too with
  // `withStarter`), for joining outside the lock; called with mutex_ held.
  std::vector<std::jthread> takeEnded(bool withStarter);

  RunParts parts_;
  std::function<void()> ended_;
  mutable std::mutex mutex_;
  std::condition_variable_any threadEnded_;
  std::shared_ptr<RunBoard> board_;
  std::shared_ptr<TurnsInProgress> turns_;  // the current run's
  std::stop_source stop_;
  std::jthread worker_;
  std::vector<std::jthread> stopped_;  // threads told to stop or done, joined once they have ended
  int liveThreads_ = 0;                // workers and waiting starts whose body has not returned yet
  std::jthread starter_;               // the start waiting for the last run to end
  std::stop_source startCancel_;       // cancels that start
  bool workerDone_ = true;
  RunMemory memory_;  // what one run leaves for the next
};

// The caption of 开始 while a start waits for the last run to finish its step.
inline constexpr std::string_view kWaitingCaption = "等待上次结束";

inline constexpr std::string_view kTooManyParallelTurns = "同时发布账号数最多为16个，请修改后再开始";

}  // namespace vidrella::run
