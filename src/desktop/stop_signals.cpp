/*
 * Turns a console event or SIGINT/SIGTERM into a call of onStop_ through the Qt event loop. On
 * Windows the console handler queues deliver() on the object; on POSIX the signal handler writes a
 * byte to a pipe, and a QSocketNotifier on its reading end calls deliver(). The system handlers
 * carry no user data, so they work through file-level state, which belongs to the one object that
 * claimed activeInstance.
 */
#include "desktop/stop_signals.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <QSocketNotifier>

#include <cerrno>
#endif

namespace vidrella::desktop {
namespace {

std::atomic<StopSignals*> activeInstance{nullptr};

#ifdef _WIN32

// Windows calls this on a separate thread, hence the queued call. FALSE passes the event on to the
// next handler.
BOOL WINAPI onConsoleEvent(DWORD) {
  StopSignals* target = activeInstance.load();
  if (!target) return FALSE;
  QMetaObject::invokeMethod(
      target, [target] { target->deliver(); }, Qt::QueuedConnection);
  return TRUE;
}

#else

int signalPipe[2] = {-1, -1};
struct sigaction previousInt {};
struct sigaction previousTerm {};

void onSignal(int) {
  // write() may change errno, which the interrupted code could be about to read.
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

#endif

}  // namespace

#ifdef _WIN32

StopSignals::StopSignals(std::function<void()> onStop, QObject* parent)
    : QObject(parent), onStop_(std::move(onStop)) {
  StopSignals* expected = nullptr;
  if (!activeInstance.compare_exchange_strong(expected, this)) return;
  listening_ = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

StopSignals::~StopSignals() {
  if (!listening_) return;
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  activeInstance = nullptr;
}

#else

StopSignals::StopSignals(std::function<void()> onStop, QObject* parent)
    : QObject(parent), onStop_(std::move(onStop)) {
  StopSignals* expected = nullptr;
  if (!activeInstance.compare_exchange_strong(expected, this)) return;
  // Non-blocking at both ends: a full pipe cannot stall the signal handler, and the draining loop
  // in deliver() ends once the pipe is empty.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    activeInstance = nullptr;
    return;
  }
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] { deliver(); });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
  listening_ = true;
}

StopSignals::~StopSignals() {
  if (!listening_) return;
  // The earlier handlers come back before the pipe closes, so onSignal cannot write to a closed
  // descriptor.
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  for (int& fd : signalPipe) {
    ::close(fd);
    fd = -1;
  }
  activeInstance = nullptr;
}

#endif

void StopSignals::deliver() {
#ifndef _WIN32
  char buffer[64];
  // Signals that pile up before the loop gets here are merged: three bytes waiting still give one
  // callback.
  while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
  }
#endif
  if (onStop_) onStop_();
}

}  // namespace vidrella::desktop
