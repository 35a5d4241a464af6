#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_moves_native.h"
#include "platform/file_ops.h"

namespace vidrella::platform::detail {
namespace {

bool copyBytes(int in, int out) {
  std::vector<char> buffer(1 << 18);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

std::string partialNameFor(std::string_view to) {
  static std::atomic<unsigned> counter{0};
  std::string_view name = fileNamePart(to);
  std::string folder(to.substr(0, to.size() - name.size()));
  return folder + "." + std::string(name) + ".part-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace

bool removeFile(std::string_view path) {
  return ::unlink(std::string(path).c_str()) == 0;
}

bool renameNoReplace(std::string_view fromText, std::string_view toText, bool& otherDevice) {
  otherDevice = false;
  std::string from(fromText), to(toText);
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    otherDevice = errno == EXDEV;
    return false;
  }
#endif
  // Without a no-replace rename: a hard link refuses an existing target just as well.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return true;
    ::unlink(to.c_str());
    return false;
  }
  if (errno == EXDEV) otherDevice = true;
  if (errno != EPERM && errno != ENOTSUP) return false;
  // A file system without hard links: the best that remains is to look before renaming.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Copies into a hidden partial file beside the target and gives it the target's name only when the copy
// is complete, so a failed copy never leaves a half file under the target name.
bool copyToNewFile(std::string_view fromText, std::string_view toText) {
  std::string from(fromText), to(toText);
  struct stat source {};
  if (::lstat(to.c_str(), &source) == 0) return false;  // the target exists
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return false;
  if (::fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
    ::close(in);
    return false;
  }
  std::string partial = partialNameFor(toText);
  int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = copyBytes(in, out);
  if (ok) {
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    ::futimens(out, times);
    ok = ::fsync(out) == 0;
  }
  if (::close(out) != 0) ok = false;
  ::close(in);
  bool otherDevice = false;
  if (ok && renameNoReplace(partial, toText, otherDevice)) return true;
  ::unlink(partial.c_str());
  return false;
}

}  // namespace vidrella::platform::detail
