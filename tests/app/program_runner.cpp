/*
 * Starts the program under test with posix_spawn, polls it until it exits or its time runs out,
 * and reads its output back from files. runProgram chains these steps for tests that need only the
 * result, while startProgram and waitForExit also work apart for a program left in the background.
 * processesWithArgument scans /proc instead, so it finds processes that this one did not start.
 */
#include "program_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace vidrella::testing {

std::vector<std::string> environmentWithout(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    // The whole name is compared, so leaving out HOME keeps HOMEPAGE=x.
    if (std::find(names.begin(), names.end(), name) == names.end()) kept.emplace_back(text);
  }
  return kept;
}

pid_t startProgram(const std::vector<std::string>& arguments, const std::string& outputPrefix,
                   const std::vector<std::string>& unsetEnvironment) {
  std::vector<std::string> storage = {VIDRELLA_EXECUTABLE};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of storage, so storage must not change until posix_spawn has
  // returned. The same holds for envp and environment below.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With files instead of pipes, nobody has to read while the program runs, and a full pipe cannot
  // block it.
  std::string out = outputPrefix + ".out", err = outputPrefix + ".err";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> environment = environmentWithout(unsetEnvironment);
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, storage[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int waitForExit(pid_t pid, double seconds, bool* timedOut) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs, which lets the loop check the deadline between
    // naps.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (timedOut) *timedOut = false;
      // Death by a signal also gives -1, but with timedOut false, which tells it apart from the
      // time limit.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      if (timedOut) *timedOut = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& scratchFolder,
                         double seconds, const std::vector<std::string>& unsetEnvironment) {
  ProgramResult result;
  std::string prefix = scratchFolder + "/program";
  pid_t pid = startProgram(arguments, prefix, unsetEnvironment);
  if (pid < 0) return result;
  result.exitCode = waitForExit(pid, seconds, &result.timedOut);
  if (result.timedOut) {
    // SIGKILL cannot be caught. The second wait reaps the child so that no zombie stays, and it
    // passes no flag, so result.timedOut remains true.
    kill(pid, SIGKILL);
    waitForExit(pid, 60);
  }
  result.out = readText(prefix + ".out");
  result.err = readText(prefix + ".err");
  return result;
}

std::vector<pid_t> processesWithArgument(const std::string& argument) {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::string base = std::string("/proc/") + entry->d_name;
    std::string stat = readText(base + "/stat");
    // The command name in stat stands in parentheses and may itself contain ")", so the last one
    // ends it. In "12 (a) b) S 1" the state letter S is two characters further on. Zombies (Z)
    // have already ended and are skipped.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    std::string cmdline = readText(base + "/cmdline");
    std::size_t start = 0;
    while (start < cmdline.size()) {
      std::size_t zero = cmdline.find('\0', start);
      if (zero == std::string::npos) zero = cmdline.size();
      // Words in cmdline end with a zero byte and must match in full: a search for a path ending
      // in tavro101 does not find tavro1010.
      if (cmdline.compare(start, zero - start, argument) == 0 && zero - start == argument.size()) {
        pids.push_back(static_cast<pid_t>(pid));
        break;
      }
      start = zero + 1;
    }
  }
  closedir(proc);
  return pids;
}

void becomeSubreaper() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace vidrella::testing
