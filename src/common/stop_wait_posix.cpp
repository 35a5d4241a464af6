/*
 * Builds the waits on the stop-token overloads of std::condition_variable_any, which release the
 * lock while waiting and hold it again on return.
 */
#include "common/stop_wait.h"

namespace vidrella {

// Woken at once by the stop through the condition variable's stop callback.
bool sleepUnlessStopped(std::chrono::milliseconds duration, const std::stop_token& stop) {
  if (stop.stop_requested()) return false;
  if (duration.count() <= 0) return true;
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // The predicate is never true, so a spurious wake-up cannot shorten the sleep.
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

bool waitUnlessStopped(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, std::chrono::milliseconds timeout,
                       const std::function<bool()>& done) {
  // done() runs with the lock held, so whatever it reads must be changed under that mutex.
  return changed.wait_for(lock, stop, timeout, done);
}

bool waitUnlessStopped(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, const std::function<bool()>& done) {
  return changed.wait(lock, stop, done);
}

}  // namespace vidrella
