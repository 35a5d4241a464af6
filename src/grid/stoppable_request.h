#pragma once
// Runs one blocking HTTP exchange on a thread of its own so that the caller can give up on it: at a stop
// request, or when a time bound passes, the connection is shut down and the exchange ends at once.

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

#include "common/clock.h"

namespace vidrella::grid {

enum class RequestEnd { Finished, Stopped, TimedOut };

// A time bound that passes in `clock`'s time (a run's clock: scaled, or virtual in tests).
struct ClockBound {
  Clock& clock;
  std::chrono::milliseconds duration;
};

// `exchange` runs on a worker thread; `abort` is called (repeatedly, from this thread) until the
// exchange has returned once the stop is requested or `bound` has passed. Returns after the worker has
// ended in every case.
RequestEnd runStoppable(const std::function<void()>& exchange, const std::function<void()>& abort,
                        const std::stop_token& stop, std::optional<ClockBound> bound);

}  // namespace vidrella::grid
