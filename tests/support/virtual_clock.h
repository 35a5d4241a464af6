#pragma once
// Time that tests move: a wait of 80 s costs nothing, and periodic ticks run in time order.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/clock.h"

namespace vidrella {

// Virtual time for tests. In the default automatic mode a wait moves the time forward to its end at once
// and runs, on the waiting thread and in time order, every periodic tick that falls due on the way. In
// manual mode waits block until the test moves the time with advance() or advanceToNextWake() (which
// SettledTime does whenever the threads under test have settled, for code that waits on several
// threads at once).
class VirtualClock final : public Clock {
 public:
  enum class Mode { Automatic, Manual };
  explicit VirtualClock(TimePoint start = TimePoint{}, Mode mode = Mode::Automatic);
  ~VirtualClock() override;

  TimePoint now() const override;
  bool waitFor(std::chrono::milliseconds duration, std::stop_token stop) override;
  std::unique_ptr<PeriodicTask> every(std::chrono::milliseconds period, std::function<void()> tick) override;
  std::jthread startThread(std::function<void()> body) override;
  void whileBlocked(const std::function<void()>& wait) override;

  // Moves the time forward, running due ticks and releasing waits that end on the way.
  void advance(std::chrono::milliseconds by);
  // Moves the time to the end of the earliest wait in progress (manual mode); false when none waits.
  bool advanceToNextWake();
  // Counts every wait begun and ended: unchanged over a while, the waiting threads have settled.
  long long activity() const;
  // Total time all waits have asked for (what the waits would have cost in real time).
  std::chrono::milliseconds waited() const;
  // Number of threads blocked in waitFor right now (manual mode).
  int waitingThreads() const;
  // Number of threads started by startThread that are working right now: neither waiting on this clock
  // nor blocked in whileBlocked. Time that moves by itself must not move while any is.
  int busyThreads() const;

 private:
  struct Ticker;
  class TaskHandle;
  void advanceTo(TimePoint target, std::unique_lock<std::mutex>& lock);
  void removeTicker(Ticker* ticker);
  // Notes a wait or block begun or ended; `by` changes the busy count when the calling thread was
  // started by startThread. Called with the mutex held.
  void changeBusy(int by);

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  TimePoint now_;
  Mode mode_;
  std::chrono::milliseconds waited_{0};
  int waiting_ = 0;
  int busy_ = 0;
  long long activity_ = 0;
  std::multiset<TimePoint> wakes_;  // the ends of the waits in progress (manual mode)
  std::vector<std::shared_ptr<Ticker>> tickers_;
  static thread_local const VirtualClock* startedBy_;  // the clock whose startThread began this thread
};

}  // namespace vidrella
