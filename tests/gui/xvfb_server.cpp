/*
 * Starts a private X server as a child process, opens a second X client window, and runs
 * command-line tools to completion. Server and tools share one spawn helper, which either waits
 * for the exit code or hands back the pid for the caller to reap. The server reports its display
 * number through a pipe, and clients connect with the string built from it.
 */
#include "xvfb_server.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace vidrella::testing {
namespace {

int spawnAndWait(std::vector<std::string> arguments, pid_t* background = nullptr,
                 posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  if (background) {
    *background = pid;
    return 0;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

XvfbServer::XvfbServer() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end must be closed before the dup2, because it may itself be descriptor 3: with pipe
  // ends 3 and 4, closing 3 afterwards would take away the copy just made for -displayfd.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
  int started = spawnAndWait({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                             &pid_, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // If the parent kept its write end, read would see no end of file when the server dies early,
  // and the loop below would sit out its timeout.
  close(fds[1]);
  if (started != 0) {
    pid_ = -1;
    close(fds[0]);
    error_ = "Xvfb could not be started (is the xvfb package installed?)";
    return;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  // The 15 seconds apply to each byte, not to the whole number. Output of "99" and a newline gives
  // display ":99".
  while (poll(&wait, 1, 15000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb reported no display";
    return;
  }
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  // A pid of -1 passed to kill would signal every process the user may signal, so a server that
  // did not start must return here.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

struct OtherWindow::Impl {
  Display* display = nullptr;
  Window window = 0;
};

OtherWindow::OtherWindow(const std::string& display) : impl_(new Impl) {
  impl_->display = XOpenDisplay(display.c_str());
  if (!impl_->display) return;
  Display* d = impl_->display;
  impl_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, 0xffffff);
  XSelectInput(d, impl_->window, KeyPressMask | FocusChangeMask);
  XMapRaised(d, impl_->window);
  XSync(d, False);
  XSetInputFocus(d, impl_->window, RevertToParent, CurrentTime);
  XSync(d, False);
}

OtherWindow::~OtherWindow() {
  if (impl_->display) XCloseDisplay(impl_->display);
  delete impl_;
}

bool OtherWindow::hasFocus() const {
  if (!impl_->display) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(impl_->display, &focus, &revert);
  return focus == impl_->window;
}

int OtherWindow::keyPressesReceived() {
  int presses = 0;
  if (!impl_->display) return 0;
  // False keeps the queued events; True would discard the key presses about to be counted.
  XSync(impl_->display, False);
  while (XPending(impl_->display) > 0) {
    XEvent event;
    XNextEvent(impl_->display, &event);
    if (event.type == KeyPress) ++presses;
  }
  return presses;
}

int runTool(const std::vector<std::string>& arguments) {
  return spawnAndWait(arguments);
}

}  // namespace vidrella::testing
