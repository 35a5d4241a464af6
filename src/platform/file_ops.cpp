#include "platform/file_ops.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_util.h"
#include "common/text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vidrella::platform {
namespace fs = std::filesystem;

bool isPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

std::string withTrailingSeparator(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && !isPathSeparator(out.back())) out.push_back(kPathSeparator);
  return out;
}

std::string_view fileNamePart(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (isPathSeparator(path[i - 1])) return path.substr(i);
  return path;
}

// ---------------------------------------------------------------------------------------------------------
// Pattern matching and listing

namespace {

char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Index of the character after the one starting at `i` (UTF-8).
std::size_t nextCharIndex(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::vector<std::string_view> splitPatterns(std::string_view patterns) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= patterns.size()) {
    std::size_t bar = patterns.find('|', start);
    if (bar == std::string_view::npos) bar = patterns.size();
    if (bar > start) out.push_back(patterns.substr(start, bar - start));
    start = bar + 1;
  }
  return out;
}

struct NamedEntry {
  std::string sortKey;  // the name with ASCII letters folded
  std::string name;
  bool linked = false;  // a folder reached through a link
  bool operator<(const NamedEntry& other) const {
    return sortKey != other.sortKey ? sortKey < other.sortKey : name < other.name;
  }
};

NamedEntry namedEntry(std::string name, bool linked = false) {
  std::string key = text::asciiLower(name);
  return {std::move(key), std::move(name), linked};
}

// True when `inner` is `outer` or lies inside it.
bool isWithin(const fs::path& inner, const fs::path& outer) {
  auto [outerEnd, innerPos] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outerEnd == outer.end();
}

class FolderLister {
 public:
  FolderLister(std::vector<std::string_view> patterns, bool withSubfolders, std::vector<std::string>& out)
      : patterns_(std::move(patterns)), withSubfolders_(withSubfolders), out_(out) {}

  // `folderText` ends with a separator; `realFolder` is the folder with every link resolved.
  void list(const std::string& folderText, const fs::path& realFolder) {
    std::vector<NamedEntry> fileEntries;
    std::vector<NamedEntry> folders;
    readFolder(folderText, fileEntries, folders);
    std::sort(fileEntries.begin(), fileEntries.end());
    for (std::string_view pattern : patterns_)
      for (const auto& file : fileEntries)
        if (matchesPattern(file.name, pattern)) out_.push_back(folderText + file.name);
    if (!withSubfolders_) return;
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
      std::string childText = folderText + folder.name + kPathSeparator;
      fs::path childReal = realFolder / files::toFsPath(folder.name);
      if (folder.linked) {
        std::error_code ec;
        childReal = fs::canonical(files::toFsPath(childText), ec);
        // A link back to this folder or one above it would list the same tree forever.
        if (ec || isWithin(realFolder, childReal)) continue;
      }
      list(childText, childReal);
    }
  }

 private:
  bool wanted(std::string_view name) const {
    for (std::string_view pattern : patterns_)
      if (matchesPattern(name, pattern)) return true;
    return false;
  }

#ifdef _WIN32
  void readFolder(const std::string& folderText, std::vector<NamedEntry>& fileEntries,
                  std::vector<NamedEntry>& folders) {
    std::error_code ec;
    fs::directory_iterator it(files::toFsPath(folderText), fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code typeError;
      std::string name = files::fromFsPath(it->path().filename());
      if (it->is_directory(typeError)) {
        if (withSubfolders_) folders.push_back(namedEntry(std::move(name), it->is_symlink(typeError)));
      } else if (it->is_regular_file(typeError) && wanted(name)) {
        fileEntries.push_back(namedEntry(std::move(name)));
      }
    }
  }
#else
  // Straight readdir: the entry types come with the names, so only links need a look at what they name.
  void readFolder(const std::string& folderText, std::vector<NamedEntry>& fileEntries,
                  std::vector<NamedEntry>& folders) {
    DIR* dir = ::opendir(folderText.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool isFolder = entry->d_type == DT_DIR;
      bool isFile = entry->d_type == DT_REG;
      bool linked = false;
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        std::string full = folderText + entry->d_name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0) continue;
        isFolder = S_ISDIR(st.st_mode);
        isFile = S_ISREG(st.st_mode);
        linked = entry->d_type == DT_LNK || (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
      }
      if (isFolder && withSubfolders_) folders.push_back(namedEntry(std::string(name), linked));
      if (isFile && wanted(name)) fileEntries.push_back(namedEntry(std::string(name)));
    }
    ::closedir(dir);
  }
#endif

  std::vector<std::string_view> patterns_;
  bool withSubfolders_;
  std::vector<std::string>& out_;
};

}  // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n = nextCharIndex(name, n);
      ++p;
    } else if (p < pattern.size() && foldAscii(pattern[p]) == foldAscii(name[n])) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      starName = nextCharIndex(name, starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> listFiles(std::string_view folder, std::string_view patterns, bool withSubfolders) {
  std::vector<std::string> out;
  // An empty text would name the root of the drive (or of the whole file system) and list all of it.
  if (folder.empty()) return out;
  std::string folderText = withTrailingSeparator(folder);
  std::error_code ec;
  fs::path realFolder = fs::canonical(files::toFsPath(folderText), ec);
  if (ec) return out;
  FolderLister(splitPatterns(patterns), withSubfolders, out).list(folderText, realFolder);
  return out;
}

bool fileExists(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(files::toFsPath(path), ec);
}

// ---------------------------------------------------------------------------------------------------------
// In-use probe

#ifdef _WIN32

bool isOpenForWriting(std::string_view path) {
  // The file must open for writing with no sharing at all: a file another program holds open (even
  // only for reading) or a read-only file cannot be disposed of after publishing, so it is skipped.
  HANDLE h = CreateFileW(files::toFsPath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  CloseHandle(h);
  return false;
}

namespace detail {
bool anyProcessHasOpenForWriting(std::string_view) {
  return false;
}
}  // namespace detail

#else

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

#endif

// ---------------------------------------------------------------------------------------------------------
// Rename, move, copy, delete

namespace {

#ifdef _WIN32

bool renameNoReplace(std::string_view from, std::string_view to, bool& otherDevice) {
  otherDevice = false;
  if (MoveFileExW(files::toFsPath(from).c_str(), files::toFsPath(to).c_str(), 0)) return true;
  otherDevice = GetLastError() == ERROR_NOT_SAME_DEVICE;
  return false;
}

bool copyToNewFile(std::string_view from, std::string_view to) {
  return CopyFileW(files::toFsPath(from).c_str(), files::toFsPath(to).c_str(), TRUE) != 0;
}

bool removeFile(std::string_view path) {
  return DeleteFileW(files::toFsPath(path).c_str()) != 0;
}

#else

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

#endif

}  // namespace

bool renameFile(std::string_view from, std::string_view to) {
  if (to.empty() || !fileExists(from)) return false;
  bool otherDevice = false;
  return renameNoReplace(from, to, otherDevice);
}

bool moveFile(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty() || !fileExists(from)) return false;
  bool otherDevice = false;
  if (renameNoReplace(from, to, otherDevice)) return true;
  if (!otherDevice) return false;
  if (!copyToNewFile(from, to)) return false;
  if (removeFile(from)) return true;
  // The source could not be removed: take the copy back so the file is in one place only.
  removeFile(to);
  return false;
}

bool copyFile(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return false;
  return copyToNewFile(from, to);
}

bool deleteFile(std::string_view path) {
  if (path.empty()) return false;
  return removeFile(path);
}

bool isValidTargetPath(std::string_view path) {
  std::string_view name = fileNamePart(path);
  if (name.empty()) return false;
#ifdef _WIN32
  char first = path.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  if (first < 'A' || first > 'Z') return false;
  if (path.find(":\\") == std::string_view::npos && path.find(":/") == std::string_view::npos) return false;
  return name.find_first_of("?/\\<>*|:\"") == std::string_view::npos;
#else
  return path.front() == '/';
#endif
}

}  // namespace vidrella::platform
