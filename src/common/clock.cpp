#include "common/clock.h"

#include <algorithm>

#include "common/stop_wait.h"

namespace vidrella {

std::chrono::milliseconds toDuration(std::int64_t amount, TimeUnit unit) {
  using namespace std::chrono;
  switch (unit) {
    case TimeUnit::Milliseconds:
      return milliseconds(amount);
    case TimeUnit::Seconds:
      return duration_cast<milliseconds>(seconds(amount));
    case TimeUnit::Minutes:
      return duration_cast<milliseconds>(minutes(amount));
    case TimeUnit::Hours:
      return duration_cast<milliseconds>(hours(amount));
  }
  return milliseconds(amount);
}

// ---- real time ----

namespace {

class RealPeriodicTask final : public PeriodicTask {
 public:
  // The sleep comes before each tick and the tick's own time adds to it: a 100 ms period with a 30
  // ms tick repeats about every 130 ms.
  RealPeriodicTask(std::chrono::milliseconds period, std::function<void()> tick)
      : thread_([period, tick = std::move(tick)](std::stop_token stop) {
          while (sleepUnlessStopped(period, stop)) tick();
        }) {}
  ~RealPeriodicTask() override { stop(); }
  void stop() override {
    thread_.request_stop();
    if (thread_.joinable()) {
      // A tick may stop its own task. A thread cannot join itself, so it is detached and the
      // current tick runs to its end.
      if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
      else
        thread_.join();
    }
  }

 private:
  std::jthread thread_;
};

}  // namespace

namespace {

// The moment the first scaled clock was made: scaled time of day starts there, and runs on the steady
// clock the waits run on (so a wait's length shows in the time of day, and a change of the system's
// time does not make it jump).
struct ScaledOrigin {
  Clock::TimePoint timeOfDay = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
};

const ScaledOrigin& scaledTimeOrigin() {
  static const ScaledOrigin origin;
  return origin;
}

}  // namespace

RealClock::RealClock(double scale) : scale_(scale > 0 ? scale : 1.0) {
  if (scale_ != 1.0) scaledTimeOrigin();
}

Clock::TimePoint RealClock::now() const {
  if (scale_ == 1.0) return std::chrono::system_clock::now();
  const ScaledOrigin& origin = scaledTimeOrigin();
  auto elapsed =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - origin.steady) / scale_;
  return origin.timeOfDay + std::chrono::duration_cast<TimePoint::duration>(elapsed);
}

std::chrono::milliseconds RealClock::scaled(std::chrono::milliseconds d) const {
  if (scale_ == 1.0) return d;
  return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(d.count()) * scale_));
}

bool RealClock::waitFor(std::chrono::milliseconds duration, std::stop_token stop) {
  return sleepUnlessStopped(scaled(duration), stop);
}

std::unique_ptr<PeriodicTask> RealClock::every(std::chrono::milliseconds period, std::function<void()> tick) {
  // Scaling cuts off fractions, so 50 ms at 0.01 becomes 0; without the minimum the thread would
  // tick without pause.
  return std::make_unique<RealPeriodicTask>(std::max(scaled(period), std::chrono::milliseconds(1)),
                                            std::move(tick));
}

std::tm localTimeOf(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  return local;
}

std::string formatLocalTime(std::chrono::system_clock::time_point time, const char* format) {
  std::tm local = localTimeOf(time);
  char text[64];
  // strftime gives 0 when the result does not fit in the buffer, so an overlong text comes back
  // empty.
  std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace vidrella
