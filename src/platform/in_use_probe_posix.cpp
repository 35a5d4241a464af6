// The in-use probe on POSIX systems: a read lease where the kernel grants one (Linux), otherwise a look
// at the open files of every process this user may see.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/file_util.h"
#include "platform/file_ops.h"

namespace vidrella::platform {

namespace detail {

#ifdef __linux__
namespace {

bool openedForWriting(const std::string& fdInfoPath) {
  std::optional<std::string> info = files::readFile(fdInfoPath);
  if (!info) return false;
  std::size_t at = info->find("flags:");
  if (at == std::string::npos) return false;
  unsigned long flags = std::strtoul(info->c_str() + at + 6, nullptr, 8);
  return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
}

bool processHasOpenForWriting(const std::string& pid, const struct stat& target) {
  std::string fdFolder = "/proc/" + pid + "/fd";
  DIR* fds = ::opendir(fdFolder.c_str());
  if (!fds) return false;
  bool found = false;
  while (dirent* fd = ::readdir(fds)) {
    if (fd->d_name[0] < '0' || fd->d_name[0] > '9') continue;
    struct stat st {};
    if (::stat((fdFolder + "/" + fd->d_name).c_str(), &st) != 0) continue;
    if (st.st_dev != target.st_dev || st.st_ino != target.st_ino) continue;
    if (openedForWriting("/proc/" + pid + "/fdinfo/" + fd->d_name)) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

}  // namespace
#endif

bool anyProcessHasOpenForWriting(std::string_view path) {
#ifdef __linux__
  struct stat target {};
  if (::stat(std::string(path).c_str(), &target) != 0) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (processHasOpenForWriting(entry->d_name, target)) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
#else
  (void)path;
  return false;
#endif
}

}  // namespace detail

bool isOpenForWriting(std::string_view path) {
#ifdef __linux__
  std::string p(path);
  // O_NONBLOCK: a write lease held by another program makes the open fail at once instead of waiting.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    if (errno == EWOULDBLOCK) return true;
    return detail::anyProcessHasOpenForWriting(path);
  }
  // The kernel grants a read lease only while nobody has the file open for writing. Should a writer open
  // it in the instant the lease is held, the kernel signals the holder; SIGURG is ignored by default,
  // where the default SIGIO would end the program.
  ::fcntl(fd, F_SETSIG, SIGURG);
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return false;
  }
  int error = errno;
  ::close(fd);
  if (error == EAGAIN) return true;
  // No lease on this file system, or on a file of another user: look at the open files instead.
  return detail::anyProcessHasOpenForWriting(path);
#else
  (void)path;
  return false;
#endif
}

}  // namespace vidrella::platform
