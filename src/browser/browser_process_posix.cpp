// POSIX: the browser gets one end of a socket pair as its fds 3 (commands in) and 4 (replies out), runs
// in a process group of its own (so that closing ends its helpers too), and gets SIGKILL when this
// program dies (Linux parent-death signal).
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "browser/browser_process.h"
#include "browser/pipe_framing.h"
#include "common/clock.h"
#include "common/file_util.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace vidrella::browser {
namespace {

class SocketPipe final : public MessagePipe {
 public:
  explicit SocketPipe(int fd) : fd_(fd) {}
  ~SocketPipe() override { ::close(fd_); }

  bool write(std::string_view message) override {
    const std::string framed = framedMessage(message);
    std::size_t sent = 0;
    while (sent < framed.size()) {
      ssize_t n = ::send(fd_, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::optional<std::string> read() override {
    for (;;) {
      if (std::optional<std::string> message = frames_.next()) return message;
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      frames_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void shutdown() override { ::shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
  FrameBuffer frames_;  // used by the reading thread only
};

class PosixBrowserProcess final : public BrowserHost {
 public:
  PosixBrowserProcess(pid_t pid, int fd) : pid_(pid), pipe_(std::make_unique<SocketPipe>(fd)) {}
  ~PosixBrowserProcess() override { kill(); }

  std::unique_ptr<MessagePipe> takePipe() override { return std::move(pipe_); }
  long processId() const override { return pid_; }

  // The browser runs in a process group of its own: the memory of every member, summed. Each member's
  // share of pages it has in common with others (its PSS) is counted, not the whole of every shared page,
  // so the sum is what the browser holds; its resident size stands in where the share cannot be read.
  std::optional<std::int64_t> memoryBytes() const override {
    std::int64_t bytes = 0;
    bool found = false;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::optional<std::int64_t> resident = residentBytesInGroup("/proc/" + name);
      if (!resident) continue;
      bytes += proportionalBytes("/proc/" + name).value_or(*resident);
      found = true;
    }
    if (!found) return std::nullopt;
    return bytes;
  }

  bool waitForExit(std::chrono::milliseconds wait) override {
    std::lock_guard lock(mutex_);
    RealClock clock;
    auto deadline = clock.now() + wait;
    for (;;) {
      if (reaped_) return true;
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
        return true;
      }
      if (clock.now() >= deadline) return false;
      clock.waitFor(std::chrono::milliseconds(10), {});
    }
  }

  void kill() override {
    std::lock_guard lock(mutex_);
    // The group outlives its leader while helpers still run, so it is signalled even after the main
    // process has ended; but only once, as the number may be handed out again later.
    if (!groupKilled_) ::kill(-pid_, SIGKILL);
    groupKilled_ = true;
    if (!reaped_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
  }

 private:
  // The resident size of the process at `procDir` when it belongs to the browser's group.
  std::optional<std::int64_t> residentBytesInGroup(const std::string& procDir) const {
    auto stat = files::readFile(procDir + "/stat");
    std::size_t close = stat ? stat->rfind(')') : std::string::npos;
    if (close == std::string::npos || close + 2 > stat->size()) return std::nullopt;
    std::istringstream fields(stat->substr(close + 2));
    std::string field;
    long group = -1;
    std::int64_t pages = 0;
    // After the name: state(3) ppid(4) pgrp(5) ... rss is field 24.
    for (int number = 3; number <= 24 && fields >> field; ++number) {
      if (number == 5) group = std::atol(field.c_str());
      if (number == 24) pages = std::atoll(field.c_str());
    }
    if (group != pid_) return std::nullopt;
    return pages * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  }

  // The "Pss:" line of the process's memory summary, in bytes.
  static std::optional<std::int64_t> proportionalBytes(const std::string& procDir) {
    auto rollup = files::readFile(procDir + "/smaps_rollup");
    if (!rollup) return std::nullopt;
    std::size_t at = rollup->find("\nPss:");
    if (at == std::string::npos) return std::nullopt;
    return std::atoll(rollup->c_str() + at + 5) * 1024;
  }

  pid_t pid_;
  std::unique_ptr<MessagePipe> pipe_;
  std::mutex mutex_;
  bool reaped_ = false;
  bool groupKilled_ = false;
};

// The parent-death signal fires when the thread that forked ends, not the process. Browsers are
// therefore forked by one thread that lives as long as the program.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner spawner;
    return spawner;
  }

  template <typename F>
  auto run(F task) -> decltype(task()) {
    std::packaged_task<decltype(task())()> job(std::move(task));
    auto result = job.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.emplace_back([&job] { job(); });
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  Spawner() : thread_([this](std::stop_token stop) { loop(stop); }) {}
  ~Spawner() {
    thread_.request_stop();
    wake_.notify_all();
  }

  void loop(std::stop_token stop) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> jobs_;
  std::jthread thread_;
};

// Moves `fd` to a number of at least 10, so that dup2 onto 3 and 4 cannot clobber it.
int raised(int fd) {
  return fd >= 10 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void execChild(int childEnd, pid_t parent, const char* executable, char* const* argv) {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the program died before the signal was armed
#else
  (void)parent;
#endif
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int devNull = ::open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
  }
  if (::dup2(childEnd, 3) < 0 || ::dup2(childEnd, 4) < 0) ::_exit(127);
#ifdef __linux__
  ::close_range(5, ~0U, 0);
#endif
  ::execv(executable, argv);
  ::_exit(127);
}

}  // namespace

bool runningAsAdministrator() {
  return ::geteuid() == 0;
}

std::unique_ptr<BrowserHost> startBrowserProcess(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 std::string& error) {
  std::vector<std::string> all;
  all.push_back(executable);
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.insert(all.begin() + 1, "--remote-debugging-pipe");
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::string("socketpair: ") + std::strerror(errno);
    return nullptr;
  }
  int ours = ends[0];
  int theirs = raised(ends[1]);
  if (theirs != ends[1]) ::close(ends[1]);
  if (theirs < 0) {
    ::close(ours);
    error = "fcntl failed";
    return nullptr;
  }

  pid_t parent = ::getpid();
  pid_t pid = Spawner::instance().run([&] {
    pid_t child = ::fork();
    if (child == 0) execChild(theirs, parent, executable.c_str(), argv.data());
    return child;
  });
  ::close(theirs);
  if (pid < 0) {
    ::close(ours);
    error = std::string("fork: ") + std::strerror(errno);
    return nullptr;
  }
  ::setpgid(pid, pid);  // also from here, so the group exists before anyone signals it
  return std::make_unique<PosixBrowserProcess>(pid, ours);
}

}  // namespace vidrella::browser

#endif  // _WIN32
