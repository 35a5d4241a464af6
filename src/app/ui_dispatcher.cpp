/*
 * Queues tasks under a mutex and drains them on the owning thread, with one wake-up event per
 * batch instead of one per task.
 */
#include "app/ui_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>

namespace vidrella::app {

void UiDispatcher::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake = !wakeQueued_;
    wakeQueued_ = true;
  }
  if (wake) QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

bool UiDispatcher::event(QEvent*) {
  drain();
  return true;
}

void UiDispatcher::drain() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(tasks_);
    wakeQueued_ = false;
  }
  // Runs with the mutex released, so a task may itself call post.
  for (auto& task : ready) task();
}

}  // namespace vidrella::app
