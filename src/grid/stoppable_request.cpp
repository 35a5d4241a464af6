/*
 * Runs the exchange on a worker thread while the caller waits for completion, a stop or the bound.
 * If it gives up, it calls abort until the worker reports done, then joins it.
 */
#include "grid/stoppable_request.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/stop_wait.h"

namespace vidrella::grid {
namespace {

// How often an abort is repeated: a shutdown can miss a connection that was being opened at the time.
constexpr std::chrono::milliseconds kAbortRetry{20};

}  // namespace

RequestEnd runStoppable(const std::function<void()>& exchange, const std::function<void()>& abort,
                        const std::stop_token& stop, std::optional<std::chrono::milliseconds> bound) {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool done = false;
  std::thread worker([&] {
    // Runs without the mutex, or the caller could not wake to abort it. It must not throw: an
    // exception leaving a thread ends the process.
    exchange();
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  });

  RequestEnd end = RequestEnd::Finished;
  {
    std::unique_lock lock(mutex);
    const auto isDone = [&] { return done; };
    const bool finished = bound ? waitUnlessStopped(changed, lock, stop, *bound, isDone)
                                : waitUnlessStopped(changed, lock, stop, isDone);
    if (!finished) {
      // Stays as set even if the exchange still succeeds during the loop.
      end = stop.stop_requested() ? RequestEnd::Stopped : RequestEnd::TimedOut;
      while (!done) {
        // The worker needs the mutex to set `done`.
        lock.unlock();
        abort();
        lock.lock();
        changed.wait_for(lock, kAbortRetry, isDone);
      }
    }
  }
  worker.join();
  return end;
}

}  // namespace vidrella::grid
