#include "desktop/restart.h"

#include <filesystem>
#include <system_error>

#include "common/file_util.h"

#ifdef _WIN32
#include <windows.h>

#include "common/text.h"
#include "common/wide_text.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#endif

namespace vidrella::desktop {
namespace {

bool isExistingFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(files::toFsPath(path), ec);
}

}  // namespace

#ifdef _WIN32

namespace {

std::string shortPath(const std::string& path) {
  std::wstring wide = wide_text::fromUtf8(path);
  DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return path;
  std::wstring buffer(n, L'\0');
  n = GetShortPathNameW(wide.c_str(), buffer.data(), n);
  if (n == 0) return path;
  buffer.resize(n);
  return wide_text::toUtf8(buffer);
}

// Characters that would let an argument change what the batch line does; such an argument is dropped.
bool safeForBatch(const std::string& argument) {
  return argument.find_first_of("\"%^&|<>\r\n") == std::string::npos;
}

}  // namespace

// The batch pauses through two pings (about a second), starts the program by its 8.3 short path and
// deletes itself.
bool restartLater(const RestartRequest& request) {
  if (!isExistingFile(request.executable)) return false;
  std::string startLine = "start \"\" \"" + shortPath(request.executable) + "\"";
  for (const auto& argument : request.arguments)
    if (safeForBatch(argument)) startLine += " \"" + argument + "\"";
  std::string batch = "@echo off \r\n@ping 127.0.0.1 -n " + std::to_string(request.delaySeconds + 1) +
                      " >nul\r\n" + startLine + "\r\ndel Restart.bat";
  std::string batchPath = files::joinPath(request.runDir, "Restart.bat");
  if (!files::writeFileAtomically(batchPath, text::toGbk(batch))) return false;

  std::wstring command = L"cmd.exe /c \"" + wide_text::fromUtf8(batchPath) + L"\"";
  std::wstring folder = wide_text::fromUtf8(request.runDir);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      folder.c_str(), &startup, &process))
    return false;
  WaitForInputIdle(process.hProcess, 1000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

#else

namespace {

// Runs in the forked helper: only async-signal-safe calls from here on.
[[noreturn]] void runHelper(const char* path, char* const* argv, int delaySeconds) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  // Descriptors of the old process (its display connection, listening sockets) must not reach the new one.
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
  for (int fd = 3; fd < maxFd; ++fd) close(fd);
  timespec wait{delaySeconds, 0};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  execv(path, argv);
  _exit(127);
}

}  // namespace

// Double fork: the helper belongs to a session of its own and is adopted by init, so it outlives this
// process and leaves no zombie; it replaces itself with the new program.
bool restartLater(const RestartRequest& request) {
  if (!isExistingFile(request.executable)) return false;
  std::vector<std::string> storage;
  storage.push_back(request.executable);
  storage.insert(storage.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const char* path = storage.front().c_str();

  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    pid_t helper = fork();
    if (helper == 0) runHelper(path, argv.data(), request.delaySeconds);
    _exit(helper < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif

}  // namespace vidrella::desktop
