#include "run/run_controller.h"

#include <climits>

#include "common/text.h"
#include "run/run_controls.h"

namespace vidrella::run {

int giveUpSecondsOf(const form::FormModel& form) {
  if (!form.checked(controls::kGiveUpOn)) return 0;
  return static_cast<int>(
      std::min<std::int64_t>(text::leadingNumber(form.text(controls::kGiveUpSeconds)), INT_MAX));
}

std::optional<int> parallelTurnsOf(const form::FormModel& form) {
  std::int64_t wanted = text::leadingNumber(form.text(controls::kParallelTurns));
  if (wanted > kMostParallelTurns) return std::nullopt;
  return static_cast<int>(std::max<std::int64_t>(wanted, 1));
}

RunController::~RunController() {
  stop();
  joinEnded();
  waitForWorker();
}

// Joins, outside the lock, the workers told to stop and a worker that ended by itself; both end at
// their next step.
void RunController::joinEnded() {
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(stopped_);
    if (worker_.joinable() && workerDone_) ended.push_back(std::move(worker_));
  }
  ended.clear();
}

void RunController::toggle() {
  int giveUpSeconds = giveUpSecondsOf(parts_.form);
  std::string caption = parts_.form.text(controls::kStartButton);
  if (caption == controls::kStartCaption) {
    std::optional<int> parallelTurns = parallelTurnsOf(parts_.form);
    if (!parallelTurns) {
      if (parts_.tell) parts_.tell(kTooManyParallelTurns);
      return;
    }
    start(giveUpSeconds, *parallelTurns);
    parts_.form.setText(controls::kStartButton, controls::kStopCaption);
  } else if (caption == controls::kStopCaption) {
    stopRun();
    parts_.form.setText(controls::kStartButton, controls::kStartCaption);
  }
}

void RunController::stop() {
  if (parts_.form.text(controls::kStartButton) != controls::kStopCaption) return;
  stopRun();
  parts_.form.setText(controls::kStartButton, controls::kStartCaption);
}

bool RunController::running() const {
  std::lock_guard lock(mutex_);
  return !workerDone_ && !stop_.stop_requested();
}

void RunController::waitForWorker() {
  std::jthread worker;
  {
    std::lock_guard lock(mutex_);
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
}

void RunController::start(int giveUpSeconds, int parallelTurns) {
  joinEnded();
  std::lock_guard lock(mutex_);
  board_ = std::make_shared<RunBoard>(parts_.form, parts_.log);
  stop_ = std::stop_source();
  workerDone_ = false;
  SchedulerParts parts{*board_,          parts_.clock,    parts_.driver, parts_.material,
                       parts_.publisher, parts_.observer, parts_.tell,   parts_.repeats};
  worker_ = parts_.clock.startThread(
      [this, parts, giveUpSeconds, parallelTurns, board = board_, stop = stop_.get_token()] {
        UploadScheduler(parts, giveUpSeconds, parallelTurns).run(stop);
        bool endedByItself = !stop.stop_requested();
        {
          std::lock_guard done(mutex_);
          workerDone_ = true;
        }
        if (endedByItself && ended_) ended_();
      });
}

void RunController::stopRun() {
  std::shared_ptr<RunBoard> board;
  {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
    board = board_;
    if (worker_.joinable()) stopped_.push_back(std::move(worker_));
  }
  if (board) board->close();
}

}  // namespace vidrella::run
