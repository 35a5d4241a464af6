#pragma once
// Runs tasks handed over from any thread on the thread that owns the dispatcher (the UI thread). The
// tasks travel through a queue guarded by a std::mutex; Qt only wakes the owning thread up, with an
// event that carries no data. So every hand-over is visible to ThreadSanitizer, which cannot see the
// locks inside a Qt library built without it. Tasks still queued when the dispatcher is destroyed are
// dropped, never run.

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace vidrella::app {

class UiDispatcher : public QObject {
 public:
  explicit UiDispatcher(QObject* parent = nullptr) : QObject(parent) {}

  // Any thread.
  void post(std::function<void()> task);

 protected:
  // Any event sent to this object only means "look at the queue".
  bool event(QEvent* event) override;

 private:
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wakeQueued_ = false;
};

}  // namespace vidrella::app
