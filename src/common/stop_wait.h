#pragma once
// Waits that a stop ends early. Each operating system has its own, since the standard library of the
// Windows build (MinGW's libstdc++) can lose the wake-up that ends the removal of a stop callback,
// which would leave the waiting thread, and whoever joins it, waiting for good. There the stop is
// looked at every few milliseconds instead of through a callback.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace vidrella {

// Sleeps for `duration` unless `stop` is requested first; false when it was.
bool sleepUnlessStopped(std::chrono::milliseconds duration, const std::stop_token& stop);

// Waits on `changed` (with `lock` held) until `done()`, `timeout` has passed or `stop` is requested;
// gives done() as it is at the end.
bool waitUnlessStopped(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, std::chrono::milliseconds timeout,
                       const std::function<bool()>& done);
// The same without a time limit.
bool waitUnlessStopped(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, const std::function<bool()>& done);

}  // namespace vidrella
