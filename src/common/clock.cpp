#include "common/clock.h"

#include <algorithm>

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

bool sleepUnlessStopped(std::chrono::milliseconds duration, const std::stop_token& stop) {
  if (stop.stop_requested()) return false;
  if (duration.count() <= 0) return true;
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

class RealPeriodicTask final : public PeriodicTask {
 public:
  RealPeriodicTask(std::chrono::milliseconds period, std::function<void()> tick)
      : thread_([period, tick = std::move(tick)](std::stop_token stop) {
          while (sleepUnlessStopped(period, stop)) tick();
        }) {}
  ~RealPeriodicTask() override { stop(); }
  void stop() override {
    thread_.request_stop();
    if (thread_.joinable()) {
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

std::chrono::milliseconds RealClock::scaled(std::chrono::milliseconds d) const {
  if (scale_ == 1.0) return d;
  return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(d.count()) * scale_));
}

bool RealClock::waitFor(std::chrono::milliseconds duration, std::stop_token stop) {
  return sleepUnlessStopped(scaled(duration), stop);
}

std::unique_ptr<PeriodicTask> RealClock::every(std::chrono::milliseconds period, std::function<void()> tick) {
  return std::make_unique<RealPeriodicTask>(std::max(scaled(period), std::chrono::milliseconds(1)),
                                            std::move(tick));
}

// ---- virtual time ----

struct VirtualClock::Ticker {
  std::chrono::milliseconds period;
  TimePoint next;
  std::function<void()> tick;
  bool active = true;            // guarded by the clock's mutex
  std::recursive_mutex running;  // held while the callback runs
};

class VirtualClock::TaskHandle final : public PeriodicTask {
 public:
  TaskHandle(VirtualClock& clock, std::shared_ptr<Ticker> ticker)
      : clock_(clock), ticker_(std::move(ticker)) {}
  ~TaskHandle() override { stop(); }
  void stop() override {
    if (!ticker_) return;
    clock_.removeTicker(ticker_.get());
    {
      // Wait for a callback in progress on another thread; the recursive mutex lets a callback stop itself.
      std::lock_guard wait(ticker_->running);
    }
    ticker_.reset();
  }

 private:
  VirtualClock& clock_;
  std::shared_ptr<Ticker> ticker_;
};

VirtualClock::VirtualClock(TimePoint start, Mode mode) : now_(start), mode_(mode) {}
VirtualClock::~VirtualClock() = default;

Clock::TimePoint VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::milliseconds VirtualClock::waited() const {
  std::lock_guard lock(mutex_);
  return waited_;
}

int VirtualClock::waitingThreads() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool VirtualClock::waitFor(std::chrono::milliseconds duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  std::unique_lock lock(mutex_);
  TimePoint target = now_ + std::max(duration, std::chrono::milliseconds(0));
  waited_ += std::max(duration, std::chrono::milliseconds(0));
  if (mode_ == Mode::Automatic) {
    advanceTo(target, lock);
    return !stop.stop_requested();
  }
  ++waiting_;
  changed_.notify_all();
  bool reached = changed_.wait(lock, stop, [&] { return now_ >= target; });
  --waiting_;
  return reached && !stop.stop_requested();
}

std::unique_ptr<PeriodicTask> VirtualClock::every(std::chrono::milliseconds period,
                                                  std::function<void()> tick) {
  auto ticker = std::make_shared<Ticker>();
  ticker->period = std::max(period, std::chrono::milliseconds(1));
  ticker->tick = std::move(tick);
  {
    std::lock_guard lock(mutex_);
    ticker->next = now_ + ticker->period;
    tickers_.push_back(ticker);
  }
  return std::make_unique<TaskHandle>(*this, std::move(ticker));
}

void VirtualClock::advance(std::chrono::milliseconds by) {
  std::unique_lock lock(mutex_);
  advanceTo(now_ + std::max(by, std::chrono::milliseconds(0)), lock);
}

void VirtualClock::advanceTo(TimePoint target, std::unique_lock<std::mutex>& lock) {
  while (true) {
    std::shared_ptr<Ticker> due;
    for (auto& ticker : tickers_)
      if (ticker->active && ticker->next <= target && (!due || ticker->next < due->next)) due = ticker;
    if (!due) break;
    now_ = std::max(now_, due->next);
    due->next += due->period;
    changed_.notify_all();
    lock.unlock();
    {
      std::lock_guard running(due->running);
      bool active;
      {
        std::lock_guard check(mutex_);
        active = due->active;
      }
      if (active) due->tick();
    }
    lock.lock();
  }
  now_ = std::max(now_, target);
  changed_.notify_all();
}

void VirtualClock::removeTicker(Ticker* ticker) {
  std::lock_guard lock(mutex_);
  ticker->active = false;
  std::erase_if(tickers_, [ticker](const auto& t) { return t.get() == ticker; });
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
  std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace vidrella
