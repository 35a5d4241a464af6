#pragma once
// One program per data folder: an operating-system lock on <run>/data/.instance.lock, held for the life
// of the process. The system frees it when the process ends in any way, so a killed program never
// blocks the next start. A stray delete of the file does not free it: on POSIX the data folder is
// locked as well, on Windows the open file cannot be deleted.

#include <memory>
#include <string>

#include "common/file_util.h"
#include "common/run_paths.h"

namespace vidrella::app {

class InstanceLock;

struct InstanceLockAttempt {
  std::unique_ptr<InstanceLock> lock;  // set when this process holds the lock
  bool heldElsewhere = false;          // another process holds it
  std::string holderPid;               // that process's id as the file gives it; "" when unknown
  std::string problem;                 // why the lock was not taken, one line
};

class InstanceLock {
 public:
  struct Native;

  // Takes the lock on `lockFile` (created when missing) without waiting and writes this process's id
  // into it.
  static InstanceLockAttempt acquire(const std::string& lockFile);

  explicit InstanceLock(std::unique_ptr<Native> native);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  std::unique_ptr<Native> native_;
};

// <run>/data/.instance.lock
inline std::string instanceLockFile(const std::string& runDir) {
  return files::joinPath(run_paths::dataFolder(runDir), ".instance.lock");
}

}  // namespace vidrella::app
