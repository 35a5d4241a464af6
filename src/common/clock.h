#pragma once
// Time for everything that waits: real time for the program, virtual time for tests. Every wait returns
// early when its stop token is triggered, so a stopped run ends at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vidrella {

enum class TimeUnit { Milliseconds, Seconds, Minutes, Hours };

std::chrono::milliseconds toDuration(std::int64_t amount, TimeUnit unit);

// A periodic task started by Clock::every; destroying the handle (or calling stop) ends it. After stop
// returns, the callback is not running and never runs again.
class PeriodicTask {
 public:
  virtual ~PeriodicTask() = default;
  virtual void stop() = 0;
};

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  virtual ~Clock() = default;

  // The wall-clock time (local hour decisions read it).
  virtual TimePoint now() const = 0;

  // Waits `duration`; gives false when the stop was requested before the time was up (at once when it
  // already was), true when the whole time passed.
  virtual bool waitFor(std::chrono::milliseconds duration, std::stop_token stop) = 0;

  bool wait(std::int64_t amount, TimeUnit unit, std::stop_token stop) {
    return waitFor(toDuration(amount, unit), std::move(stop));
  }

  // Calls `tick` every `period`, first after one period, until the returned task is stopped.
  virtual std::unique_ptr<PeriodicTask> every(std::chrono::milliseconds period,
                                              std::function<void()> tick) = 0;

  // Starts `body` on a thread of its own that acts in this clock's time. Virtual time stands still
  // while such a thread works, however slowly it starts or runs, and moves only while it waits.
  virtual std::jthread startThread(std::function<void()> body) { return std::jthread(std::move(body)); }

  // Runs `wait`, which blocks on other threads rather than on time (joining them, say); meanwhile a
  // thread started by startThread no longer holds virtual time still.
  virtual void whileBlocked(const std::function<void()>& wait) { wait(); }
};

// The local wall-clock time of a time point, and that time written with a strftime format.
std::tm localTimeOf(std::chrono::system_clock::time_point time);
std::string formatLocalTime(std::chrono::system_clock::time_point time, const char* format);

// Real time. `scale` stretches or shrinks every wait and period (0.01 makes an 80 s wait last 0.8 s), and
// the time of day runs 1/scale as fast from the moment the program first made a scaled clock, so that
// every clock of one scale shows the same time and an 80 s wait ends 80 s later by that time.
class RealClock final : public Clock {
 public:
  explicit RealClock(double scale = 1.0);
  TimePoint now() const override;
  bool waitFor(std::chrono::milliseconds duration, std::stop_token stop) override;
  std::unique_ptr<PeriodicTask> every(std::chrono::milliseconds period, std::function<void()> tick) override;
  double scale() const { return scale_; }

 private:
  std::chrono::milliseconds scaled(std::chrono::milliseconds d) const;
  double scale_;
};

}  // namespace vidrella
