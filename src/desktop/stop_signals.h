#pragma once
// The operator's request to end the program from outside the window: SIGINT or SIGTERM on POSIX, Ctrl+C
// or the console closing on Windows. The callback runs on the thread that created the object, through
// its Qt event loop, never inside a signal handler.

#include <QObject>
#include <functional>

namespace vidrella::desktop {

class StopSignals : public QObject {
 public:
  // Only one instance may exist at a time; a second one does not listen.
  explicit StopSignals(std::function<void()> onStop, QObject* parent = nullptr);
  ~StopSignals() override;

  bool listening() const { return listening_; }
  // Runs the callback now, as a delivered signal does.
  void deliver();

 private:
  std::function<void()> onStop_;
  bool listening_ = false;
};

}  // namespace vidrella::desktop
