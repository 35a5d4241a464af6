/*
 * Takes the data folder's lock with flock on a descriptor that Native owns, so closing the
 * descriptor gives the lock up. On success Native moves into the returned InstanceLock; on failure
 * it goes out of scope and closes what was opened. The process id in the file only tells others
 * who holds the lock and decides nothing.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/instance_lock.h"
#include "common/file_util.h"

namespace vidrella::app {

// flock belongs to the open file description, so the lock holds against a second open in this same
// process too; the descriptor is not inherited by the browsers this program starts.
struct InstanceLock::Native {
  int fd = -1;
  ~Native() {
    if (fd >= 0) close(fd);
  }
};

namespace {

std::string readHolderPid(int fd) {
  char buffer[32] = {};
  ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
  std::string text = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  // Keeps the leading digits: "4711\n" gives "4711", an empty file gives "".
  std::size_t digits = text.find_first_not_of("0123456789");
  return text.substr(0, digits);
}

void writeOwnPid(int fd) {
  std::string pid = std::to_string(getpid()) + "\n";
  // The old id is cut away first, or a shorter new one would leave some of its digits behind.
  if (ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size()))
    fsync(fd);
}

}  // namespace

InstanceLockAttempt InstanceLock::acquire(const std::string& lockFile) {
  InstanceLockAttempt attempt;
  auto native = std::make_unique<Native>();
  // O_NOFOLLOW refuses a symbolic link, so writing the id cannot empty a file elsewhere.
  native->fd = open(files::toFsPath(lockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (native->fd < 0) {
    attempt.problem = lockFile + " cannot be opened: " + std::strerror(errno);
    return attempt;
  }
  while (flock(native->fd, LOCK_EX | LOCK_NB) != 0) {
    // A signal interrupted the call before it decided anything.
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      attempt.heldElsewhere = true;
      attempt.holderPid = readHolderPid(native->fd);
      attempt.problem = "another vidrella uses this data folder";
    } else {
      attempt.problem = lockFile + " cannot be locked: " + std::strerror(errno);
    }
    return attempt;
  }
  writeOwnPid(native->fd);
  attempt.lock = std::make_unique<InstanceLock>(std::move(native));
  return attempt;
}

InstanceLock::InstanceLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}

InstanceLock::~InstanceLock() = default;

}  // namespace vidrella::app
