#pragma once
// A virtual X server of the test's own, on a display number the server picks itself (-displayfd), so
// that tests running side by side never share one.

#include <sys/types.h>
#include <string>
#include <vector>

namespace vidrella::testing {

class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// A window of another X client, given the keyboard focus.
class OtherWindow {
 public:
  explicit OtherWindow(const std::string& display);
  ~OtherWindow();
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  bool hasFocus() const;
  // Key presses this window has received itself since the last call.
  int keyPressesReceived();

 private:
  struct Impl;
  Impl* impl_;
};

// Runs a program (found on PATH) with the given arguments and the current environment; its exit code,
// -1 when it could not run.
int runTool(const std::vector<std::string>& arguments);

}  // namespace vidrella::testing
