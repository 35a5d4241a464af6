#pragma once
// Runs the real vidrella executable for a test: arguments as an argument vector, output captured in
// files, a time limit, and the pids of processes that use a given data folder.

#include <sys/types.h>
#include <string>
#include <vector>

namespace vidrella::testing {

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not end normally (signal, time limit)
  bool timedOut = false;
  std::string out;
  std::string err;
};

// This process's environment without the named variables, as NAME=value entries.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names);

// Starts the program in the background; its output goes to `outputPrefix`.out/.err. The variables named
// in `unsetEnvironment` are left out of its environment.
pid_t startProgram(const std::vector<std::string>& arguments, const std::string& outputPrefix,
                   const std::vector<std::string>& unsetEnvironment = {});

// Waits for a child started by startProgram (or adopted, see becomeSubreaper); -1 on time limit.
int waitForExit(pid_t pid, double seconds, bool* timedOut = nullptr);

// A bound on how long a test waits for the program: only a hang reaches it, never a slow machine.
inline constexpr double kProgramHangSeconds = 600;

// Runs the program to its end (killed after `seconds`).
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& scratchFolder,
                         double seconds = kProgramHangSeconds,
                         const std::vector<std::string>& unsetEnvironment = {});

// Processes of this user whose command line holds `argument` exactly as one of its words.
std::vector<pid_t> processesWithArgument(const std::string& argument);

// Orphaned descendants (such as a detached restart helper) become children of this process, so that a
// test can wait for them.
void becomeSubreaper();

std::string readText(const std::string& path);

}  // namespace vidrella::testing
