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
                        const std::stop_token& stop, std::optional<ClockBound> bound) {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool done = false;
  bool timeUp = false;
  std::thread worker([&] {
    exchange();
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  });
  // The bound passes on a thread of the clock's own, so that virtual time moves it as any other wait.
  std::stop_source waitOver;
  std::jthread timer;
  if (bound) {
    timer = bound->clock.startThread([&] {
      if (!bound->clock.waitFor(bound->duration, waitOver.get_token())) return;
      std::lock_guard lock(mutex);
      timeUp = true;
      changed.notify_all();
    });
  }
  const auto awaitEnd = [&] {
    {
      std::unique_lock lock(mutex);
      waitUnlessStopped(changed, lock, stop, [&] { return done || timeUp; });
    }
    waitOver.request_stop();
    if (timer.joinable()) timer.join();
  };
  if (bound)
    bound->clock.whileBlocked(awaitEnd);
  else
    awaitEnd();

  RequestEnd end = RequestEnd::Finished;
  {
    std::unique_lock lock(mutex);
    if (!done) {
      end = stop.stop_requested() ? RequestEnd::Stopped : RequestEnd::TimedOut;
      while (!done) {
        lock.unlock();
        abort();
        lock.lock();
        changed.wait_for(lock, kAbortRetry, [&] { return done; });
      }
    }
  }
  worker.join();
  return end;
}

}  // namespace vidrella::grid
