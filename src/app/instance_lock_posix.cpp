#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/instance_lock.h"
#include "common/file_util.h"

namespace vidrella::app {

// flock belongs to the open file description, so the lock holds against a second open in this same
// process too; the descriptors are not inherited by the browsers this program starts.
// Two locks: the data folder's, which a stray delete of the lock file cannot take away (a folder that
// holds files is not removed by accident), and the lock file's, which carries the holder's process id
// and which programs that lock only the file also see.
struct InstanceLock::Native {
  int folder = -1;
  int file = -1;
  ~Native() {
    if (file >= 0) close(file);
    if (folder >= 0) close(folder);
  }
};

namespace {

// 0, or the errno of the failed lock (EWOULDBLOCK: another process holds it).
int lockWithoutWaiting(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

std::string readHolderPid(int fd) {
  char buffer[32] = {};
  ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
  std::string text = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  // Keeps the leading digits: "4711\n" gives "4711", an empty file gives "".
  std::size_t digits = text.find_first_not_of("0123456789");
  return text.substr(0, digits);
}

// The holder's id from the lock file, without creating it: "" when the file is gone.
std::string readHolderPid(const std::string& lockFile) {
  int fd = open(files::toFsPath(lockFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  std::string pid = readHolderPid(fd);
  close(fd);
  return pid;
}

void writeOwnPid(int fd) {
  std::string pid = std::to_string(getpid()) + "\n";
  // The old id is cut away first, or a shorter new one would leave some of its digits behind.
  if (ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size()))
    fsync(fd);
}

void noteLockFailure(InstanceLockAttempt& attempt, int error, const std::string& what,
                     const std::string& lockFile) {
  if (error == EWOULDBLOCK) {
    attempt.heldElsewhere = true;
    attempt.holderPid = readHolderPid(lockFile);
    attempt.problem = "another vidrella uses this data folder";
  } else {
    attempt.problem = what + " cannot be locked: " + std::strerror(error);
  }
}

}  // namespace

InstanceLockAttempt InstanceLock::acquire(const std::string& lockFile) {
  InstanceLockAttempt attempt;
  auto native = std::make_unique<Native>();
  const std::string folder = files::toFsPath(lockFile).parent_path().string();
  native->folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (native->folder < 0) {
    attempt.problem = folder + " cannot be opened: " + std::strerror(errno);
    return attempt;
  }
  int error = lockWithoutWaiting(native->folder);
  if (error == EWOULDBLOCK) {
    noteLockFailure(attempt, error, folder, lockFile);
    return attempt;
  }
  // Where a folder cannot be locked (NFS emulates flock with write locks, which a folder cannot take),
  // the lock file alone has to do.
  if (error != 0) {
    close(native->folder);
    native->folder = -1;
  }
  native->file = open(files::toFsPath(lockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (native->file < 0) {
    attempt.problem = lockFile + " cannot be opened: " + std::strerror(errno);
    return attempt;
  }
  error = lockWithoutWaiting(native->file);
  if (error != 0) {
    noteLockFailure(attempt, error, lockFile, lockFile);
    return attempt;
  }
  writeOwnPid(native->file);
  attempt.lock = std::make_unique<InstanceLock>(std::move(native));
  return attempt;
}

InstanceLock::InstanceLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}

InstanceLock::~InstanceLock() = default;

}  // namespace vidrella::app
