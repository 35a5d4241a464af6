#pragma once
// Starting the program again after it has ended: a helper, detached from this process, waits a moment
// and then starts the executable with the given arguments. Nothing is saved and nothing is left behind.

#include <string>
#include <vector>

namespace vidrella::desktop {

struct RestartRequest {
  std::string executable;              // full path of the program to start again
  std::vector<std::string> arguments;  // its arguments, without the program name
  std::string runDir;                  // the program's folder (Windows keeps its restart batch there)
  int delaySeconds = 1;                // how long the helper waits before the new start
};

// Launches the helper and returns at once; the caller then ends its process. False when no file exists
// at `executable` (nothing is started then) or the helper could not be launched.
bool restartLater(const RestartRequest& request);

}  // namespace vidrella::desktop
