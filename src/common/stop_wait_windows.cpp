#include <algorithm>
#include <thread>

#include "common/stop_wait.h"

namespace vidrella {
namespace {

using namespace std::chrono;

// How often a wait looks at its stop token; no stop callback is registered (see the header).
constexpr milliseconds kStopLook{20};
// Beyond any wait of the program; keeps the deadline's arithmetic within range.
constexpr milliseconds kLongestWait = duration_cast<milliseconds>(hours(24 * 365));

}  // namespace

bool sleepUnlessStopped(milliseconds duration, const std::stop_token& stop) {
  const steady_clock::time_point deadline = steady_clock::now() + std::min(duration, kLongestWait);
  while (!stop.stop_requested()) {
    auto left = ceil<milliseconds>(deadline - steady_clock::now());  // never a moment early
    if (left.count() <= 0) return true;
    std::this_thread::sleep_for(std::min(left, kStopLook));
  }
  return false;
}

bool waitUnlessStopped(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, milliseconds timeout, const std::function<bool()>& done) {
  const steady_clock::time_point deadline = steady_clock::now() + std::min(timeout, kLongestWait);
  while (!done() && !stop.stop_requested()) {
    auto left = ceil<milliseconds>(deadline - steady_clock::now());  // never a moment early
    if (left.count() <= 0) break;
    changed.wait_for(lock, std::min(left, kStopLook));
  }
  return done();
}

bool waitUnlessStopped(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, const std::function<bool()>& done) {
  while (!done() && !stop.stop_requested()) changed.wait_for(lock, kStopLook);
  return done();
}

}  // namespace vidrella
