/*
 * Keeps a simulated time that moves only when a wait or a test moves it. All movement goes through
 * advanceTo, which runs due ticks one at a time with the mutex released, so a callback may itself
 * call the clock. In manual mode waitFor parks its thread on the condition variable until the time
 * reaches its target. The busy and activity counts change under the same mutex, letting an
 * observer tell when threads have settled.
 */
#include "virtual_clock.h"

#include <algorithm>

namespace vidrella {

struct VirtualClock::Ticker {
  std::chrono::milliseconds period;
  TimePoint next;
  std::function<void()> tick;
  bool active = true;            // guarded by the clock's mutex
  std::recursive_mutex running;  // held while the callback runs
};

class VirtualClock::TaskHandle final : public PeriodicTask {
 public:
  TaskHandle(VirtualClock& clock, std::shared_ptr<Ticker> ticker)
      : clock_(clock), ticker_(std::move(ticker)) {}
  ~TaskHandle() override { stop(); }
  void stop() override {
    if (!ticker_) return;
    // Deactivating comes before the wait below: once stop returns, no later tick can start on
    // another thread.
    clock_.removeTicker(ticker_.get());
    {
      // Wait for a callback in progress on another thread; the recursive mutex lets a callback stop itself.
      std::lock_guard wait(ticker_->running);
    }
    ticker_.reset();
  }

 private:
  // The clock must outlive this handle, whose destructor still calls into it.
  VirtualClock& clock_;
  std::shared_ptr<Ticker> ticker_;
};

thread_local const VirtualClock* VirtualClock::startedBy_ = nullptr;

VirtualClock::VirtualClock(TimePoint start, Mode mode) : now_(start), mode_(mode) {}
VirtualClock::~VirtualClock() = default;

Clock::TimePoint VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::milliseconds VirtualClock::waited() const {
  std::lock_guard lock(mutex_);
  return waited_;
}

int VirtualClock::waitingThreads() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool VirtualClock::waitFor(std::chrono::milliseconds duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  std::unique_lock lock(mutex_);
  TimePoint target = now_ + std::max(duration, std::chrono::milliseconds(0));
  waited_ += std::max(duration, std::chrono::milliseconds(0));
  if (mode_ == Mode::Automatic) {
    advanceTo(target, lock);
    return !stop.stop_requested();
  }
  ++waiting_;
  changeBusy(-1);
  // Several waits may share one end time; erasing by iterator removes just this thread's entry.
  auto wake = wakes_.insert(target);
  bool reached = changed_.wait(lock, stop, [&] { return now_ >= target; });
  wakes_.erase(wake);
  --waiting_;
  changeBusy(+1);
  return reached && !stop.stop_requested();
}

int VirtualClock::busyThreads() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

void VirtualClock::changeBusy(int by) {
  if (startedBy_ == this) busy_ += by;
  ++activity_;
  changed_.notify_all();
}

std::jthread VirtualClock::startThread(std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    // Changed directly because changeBusy would skip a caller that this clock did not start.
    ++busy_;  // from now on, not from when the thread gets going
  }
  return std::jthread([this, body = std::move(body)] {
    startedBy_ = this;
    struct Ended {
      VirtualClock& clock;
      ~Ended() {
        std::lock_guard lock(clock.mutex_);
        clock.changeBusy(-1);
      }
    } ended{*this};
    body();
  });
}

void VirtualClock::whileBlocked(const std::function<void()>& wait) {
  {
    std::lock_guard lock(mutex_);
    changeBusy(-1);
  }
  // A destructor restores the count even when the wait throws.
  struct Resumed {
    VirtualClock& clock;
    ~Resumed() {
      std::lock_guard lock(clock.mutex_);
      clock.changeBusy(+1);
    }
  } resumed{*this};
  wait();
}

std::unique_ptr<PeriodicTask> VirtualClock::every(std::chrono::milliseconds period,
                                                  std::function<void()> tick) {
  auto ticker = std::make_shared<Ticker>();
  // A period of zero would keep the ticker due forever and advanceTo would never finish.
  ticker->period = std::max(period, std::chrono::milliseconds(1));
  ticker->tick = std::move(tick);
  {
    std::lock_guard lock(mutex_);
    ticker->next = now_ + ticker->period;
    tickers_.push_back(ticker);
  }
  return std::make_unique<TaskHandle>(*this, std::move(ticker));
}

void VirtualClock::advance(std::chrono::milliseconds by) {
  std::unique_lock lock(mutex_);
  advanceTo(now_ + std::max(by, std::chrono::milliseconds(0)), lock);
}

bool VirtualClock::advanceToNextWake() {
  std::unique_lock lock(mutex_);
  if (wakes_.empty()) return false;
  // The entry stays until its waiter wakes, so a second call made at once may return true without
  // moving the time.
  advanceTo(*wakes_.begin(), lock);
  return true;
}

long long VirtualClock::activity() const {
  std::lock_guard lock(mutex_);
  return activity_;
}

// Picks the earliest due tick afresh each round, since callbacks may add or stop tickers. From 0
// to 100 ms, periods of 30 and 50 tick at 30, 50, 60, 90 and 100; on a tie the ticker registered
// first goes first.
void VirtualClock::advanceTo(TimePoint target, std::unique_lock<std::mutex>& lock) {
  while (true) {
    std::shared_ptr<Ticker> due;
    for (auto& ticker : tickers_)
      if (ticker->active && ticker->next <= target && (!due || ticker->next < due->next)) due = ticker;
    if (!due) break;
    now_ = std::max(now_, due->next);
    // Moved on before unlocking, so a nested or parallel advance cannot run the same tick twice.
    due->next += due->period;
    changed_.notify_all();
    lock.unlock();
    {
      std::lock_guard running(due->running);
      bool active;
      {
        // The ticker may have been stopped between the unlock and taking its running mutex.
        std::lock_guard check(mutex_);
        active = due->active;
      }
      if (active) due->tick();
    }
    lock.lock();
  }
  // A callback or another thread may already have gone past the target; time never runs backwards.
  now_ = std::max(now_, target);
  changed_.notify_all();
}

void VirtualClock::removeTicker(Ticker* ticker) {
  std::lock_guard lock(mutex_);
  ticker->active = false;
  std::erase_if(tickers_, [ticker](const auto& t) { return t.get() == ticker; });
}

}  // namespace vidrella
