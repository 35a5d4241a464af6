#pragma once
// Moves a manual VirtualClock for code that waits on several threads at once: whenever some thread
// waits, no thread started by the clock's startThread is working, and no wait has begun or ended for a
// moment of real time (the threads under test have settled), the time jumps to the end of the earliest
// wait. Periodic ticks due on the way run on this helper's thread, as they run on a thread of their own
// in real time.

#include <chrono>
#include <thread>

#include "virtual_clock.h"

namespace vidrella::testing {

class SettledTime {
 public:
  explicit SettledTime(VirtualClock& clock, std::chrono::milliseconds settle = std::chrono::milliseconds(20))
      : pump_([&clock, settle](std::stop_token stop) { run(clock, settle, stop); }) {}

 private:
  static void run(VirtualClock& clock, std::chrono::milliseconds settle, std::stop_token stop) {
    using Steady = std::chrono::steady_clock;
    long long seen = -1;
    Steady::time_point since = Steady::now();
    while (!stop.stop_requested()) {
      long long activity = clock.activity();
      if (activity != seen) {
        seen = activity;
        since = Steady::now();
      } else if (Steady::now() - since >= settle && clock.waitingThreads() > 0 && clock.busyThreads() == 0) {
        clock.advanceToNextWake();
        since = Steady::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::jthread pump_;
};

}  // namespace vidrella::testing
