#include "run/run_controller.h"

#include "run/run_controls.h"

namespace vidrella::run {

using namespace std::chrono_literals;

RunController::~RunController() {
  stop();
  stopRun();
  waitForWorker();
}

void RunController::toggle() {
  // The give-up limit is copied at every press, before anything else.
  Settings settings{runSettingsOf(parts_.form).giveUpLimit(), 1};
  std::string caption = parts_.form.text(controls::kStartButton);
  if (caption == controls::kStartCaption) {
    std::optional<int> parallelTurns = runSettingsOf(parts_.form).turnsAtOnce();
    if (!parallelTurns) {
      if (parts_.tell) parts_.tell(kTooManyParallelTurns);
      return;
    }
    settings.parallelTurns = *parallelTurns;
    start(settings);
  } else if (caption == controls::kStopCaption || caption == kWaitingCaption) {
    stopRun();
    parts_.form.setText(controls::kStartButton, controls::kStartCaption);
  }
}

void RunController::stop() {
  std::string caption = parts_.form.text(controls::kStartButton);
  if (caption != controls::kStopCaption && caption != kWaitingCaption) return;
  stopRun();
  parts_.form.setText(controls::kStartButton, controls::kStartCaption);
}

bool RunController::running() const {
  std::lock_guard lock(mutex_);
  return !workerDone_ && !stop_.stop_requested();
}

bool RunController::inTurn(const std::string& cacheId) const {
  std::lock_guard lock(mutex_);
  return turns_ && !stop_.stop_requested() && turns_->holds(cacheId);
}

void RunController::waitForWorker() {
  std::jthread starter;
  {
    std::lock_guard lock(mutex_);
    starter = std::move(starter_);
  }
  parts_.clock.whileBlocked([&] {
    if (starter.joinable()) starter.join();
  });
  std::vector<std::jthread> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(stopped_);
    if (worker_.joinable()) all.push_back(std::move(worker_));
  }
  parts_.clock.whileBlocked([&] { all.clear(); });
}

std::vector<std::jthread> RunController::takeEnded(bool withStarter) {
  std::vector<std::jthread> ended;
  ended.swap(stopped_);
  if (worker_.joinable() && workerDone_) ended.push_back(std::move(worker_));
  if (withStarter && starter_.joinable()) ended.push_back(std::move(starter_));
  return ended;
}

// With every thread of the last run returned, the new run begins here and now. Otherwise the last
// worker is still finishing a step it cannot drop (moving a video, closing a browser): the button says
// so and a thread of its own begins the run once that worker has ended, so the window never waits.
void RunController::start(Settings settings) {
  bool launched = false;
  std::vector<std::jthread> ended;  // joined on leaving: each has returned already
  {
    std::lock_guard lock(mutex_);
    if (liveThreads_ == 0) {
      ended = takeEnded(true);
      launch(settings);
      launched = true;
    }
  }
  if (launched) {
    parts_.form.setText(controls::kStartButton, controls::kStopCaption);
    return;
  }
  // Written before the waiting thread exists, so that its 停止 always comes after.
  parts_.form.setText(controls::kStartButton, kWaitingCaption);
  std::lock_guard lock(mutex_);
  if (starter_.joinable()) stopped_.push_back(std::move(starter_));  // a cancelled start on its way out
  startCancel_ = std::stop_source();
  ++liveThreads_;
  starter_ = parts_.clock.startThread(
      [this, settings, cancelled = startCancel_.get_token()] { startWhenEnded(settings, cancelled); });
}

void RunController::startWhenEnded(Settings settings, std::stop_token cancelled) {
  parts_.clock.whileBlocked([&] {
    std::unique_lock lock(mutex_);
    // Until this thread alone is left. The cancel is looked at every few milliseconds rather than
    // through a stop callback, whose removal can hang for good under MinGW's standard library.
    while (liveThreads_ != 1 && !cancelled.stop_requested()) threadEnded_.wait_for(lock, 20ms);
  });
  std::vector<std::jthread> ended;
  std::stop_token run;
  {
    std::lock_guard lock(mutex_);
    if (!cancelled.stop_requested()) {
      ended = takeEnded(false);  // not this very thread
      launch(settings);
      run = stop_.get_token();
    }
  }
  ended.clear();
  if (run.stop_possible()) {
    parts_.form.setText(controls::kStartButton, controls::kStopCaption);
    // A press between the launch and that caption stopped the run: its 开始 stays.
    if (run.stop_requested()) parts_.form.setText(controls::kStartButton, controls::kStartCaption);
  }
  {
    std::lock_guard lock(mutex_);
    --liveThreads_;
  }
  threadEnded_.notify_all();
}

void RunController::launch(Settings settings) {
  board_ = std::make_shared<RunBoard>(parts_.form, parts_.log);
  turns_ = std::make_shared<TurnsInProgress>();
  stop_ = std::stop_source();
  workerDone_ = false;
  ++liveThreads_;
  SchedulerParts parts{*board_,         parts_.clock, parts_.driver,  parts_.material, parts_.publisher,
                       parts_.observer, parts_.tell,  parts_.repeats, &memory_};
  parts.halt = [this, run = stop_.get_token()] { halt(run); };
  parts.plan = parts_.plan;
  parts.accountPlan = parts_.accountPlan;
  parts.turnsInProgress = turns_.get();
  worker_ = parts_.clock.startThread(
      [this, parts, settings, board = board_, turns = turns_, stop = stop_.get_token()] {
        if (parts_.runStarting) parts_.runStarting();
        UploadScheduler(parts, settings.giveUpSeconds, settings.parallelTurns).run(stop);
        bool endedByItself = !stop.stop_requested();
        if (parts_.runEnded) parts_.runEnded(endedByItself);
        {
          std::lock_guard done(mutex_);
          workerDone_ = true;
        }
        if (endedByItself && ended_) ended_();
        {
          std::lock_guard done(mutex_);
          --liveThreads_;
        }
        threadEnded_.notify_all();
      });
}

void RunController::halt(const std::stop_token& run) {
  if (stopRun(&run)) parts_.form.setText(controls::kStartButton, controls::kStartCaption);
}

bool RunController::stopRun(const std::stop_token* only) {
  std::shared_ptr<RunBoard> board;
  {
    std::lock_guard lock(mutex_);
    if (only && (only->stop_requested() || *only != stop_.get_token())) return false;
    startCancel_.request_stop();
    stop_.request_stop();
    board = board_;
    if (worker_.joinable()) stopped_.push_back(std::move(worker_));
  }
  if (board) board->close();
  return true;
}

}  // namespace vidrella::run
