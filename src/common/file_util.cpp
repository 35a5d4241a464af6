#include "common/file_util.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <fstream>
#include <system_error>

#include "common/text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <charconv>
#include <limits>

namespace vidrella::files {
namespace fs = std::filesystem;

// The char8_t string makes the path constructor read UTF-8; from plain char, Windows would assume
// its own code page.
fs::path toFsPath(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromFsPath(const fs::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

bool isDirectory(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_directory(toFsPath(path), ec);
}

bool ensureDirectory(std::string_view path) {
  // Fewer than three characters (not bytes: "目录" is two) is a drive or less: nothing is created.
  if (text::charCount(path) < 3) return false;
  std::error_code ec;
  fs::create_directories(toFsPath(path), ec);
  // The folder check decides, not ec, so a folder that already existed or that another process
  // made meanwhile counts as success.
  return isDirectory(path);
}

namespace {

// The process id keeps programs apart, the counter the writes within one: "a.json" in process 42
// first gives "a.json.tmp-42-0". Staying in the target's folder keeps the rename within one file
// system. temporaryFileOwner parses this form, so change both together.
std::string temporaryNameBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  int pid = _getpid();
#else
  int pid = static_cast<int>(getpid());
#endif
  return path + ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1));
}

bool writeAndFlush(const std::string& tempPath, std::string_view bytes, int mode) {
#ifdef _WIN32
  (void)mode;  // the folder's access rules apply
  std::ofstream out(toFsPath(tempPath), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return static_cast<bool>(out);
#else
  int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than offered: if 4 of 10 are taken, the next turn offers the
    // remaining 6.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The content must reach the disk before the rename, or a system crash could leave the target's
  // name on incomplete data.
  if (ok && ::fsync(fd) != 0) ok = false;
  // close can still report a delayed write error, so its result counts too.
  if (::close(fd) != 0) ok = false;
  return ok;
#endif
}

}  // namespace

namespace {

bool replaceAtomically(const std::string& path, std::string_view bytes, bool ownerOnly) {
  std::string tempPath = temporaryNameBeside(path);
  std::error_code ec;
  if (!writeAndFlush(tempPath, bytes, ownerOnly ? 0600 : 0644)) {
    fs::remove(toFsPath(tempPath), ec);
    return false;
  }
#ifndef _WIN32
  // Keep the permissions of the file being replaced (a secret stays readable by its owner only).
  struct stat old {};
  // Owner-only files skip this, since copying a wider old mode would open the secret to others.
  // The mask drops the file type bits of st_mode.
  if (!ownerOnly && ::stat(path.c_str(), &old) == 0) ::chmod(tempPath.c_str(), old.st_mode & 07777);
#endif
  fs::rename(toFsPath(tempPath), toFsPath(path), ec);
  if (ec) {
    fs::remove(toFsPath(tempPath), ec);
    return false;
  }
  return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
  return replaceAtomically(path, bytes, false);
}

bool writeOwnerOnlyFileAtomically(const std::string& path, std::string_view bytes) {
  return replaceAtomically(path, bytes, true);
}

std::optional<std::string> readFile(const std::string& path) {
  return readRegularFile(path, std::numeric_limits<std::uint64_t>::max());
}

namespace {
constexpr std::size_t kPiece = 65536;
}  // namespace

#ifdef _WIN32
ReadProblem readRegularFileInPieces(const std::string& path, std::uint64_t maxBytes,
                                    const std::function<void(std::string_view)>& take) {
  std::error_code ec;
  fs::file_status status = fs::status(toFsPath(path), ec);
  if (!fs::exists(status)) return ReadProblem::Missing;
  if (!fs::is_regular_file(status)) return ReadProblem::NotRegular;
  std::uintmax_t size = fs::file_size(toFsPath(path), ec);
  if (ec) return ReadProblem::Unreadable;
  if (size > maxBytes) return ReadProblem::TooLarge;
  std::ifstream in(toFsPath(path), std::ios::binary);
  if (!in) return ReadProblem::Unreadable;
  std::uint64_t total = 0;
  char buffer[kPiece];
  while (in) {
    in.read(buffer, sizeof buffer);
    auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    if (total + n > maxBytes) return ReadProblem::TooLarge;
    total += n;
    take(std::string_view(buffer, n));
  }
  return in.bad() ? ReadProblem::Unreadable : ReadProblem::None;
}
#else
ReadProblem readRegularFileInPieces(const std::string& path, std::uint64_t maxBytes,
                                    const std::function<void(std::string_view)>& take) {
  // Non-blocking, so that opening a FIFO returns at once; the type is then checked on what was opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadProblem::Missing : ReadProblem::Unreadable;
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return ReadProblem::Unreadable;
  if (!S_ISREG(info.st_mode)) return ReadProblem::NotRegular;
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return ReadProblem::TooLarge;
  std::uint64_t total = 0;
  char buffer[kPiece];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadProblem::Unreadable;
    if (n == 0) return ReadProblem::None;
    if (total + static_cast<std::uint64_t>(n) > maxBytes) return ReadProblem::TooLarge;
    total += static_cast<std::uint64_t>(n);
    take(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}
#endif

std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes,
                                           ReadProblem* problem) {
  std::string bytes;
  ReadProblem outcome =
      readRegularFileInPieces(path, maxBytes, [&bytes](std::string_view piece) { bytes.append(piece); });
  if (problem) *problem = outcome;
  if (outcome != ReadProblem::None) return std::nullopt;
  return bytes;
}

std::string writeTarget(const std::string& path) {
  fs::path current = toFsPath(path);
  for (int hops = 0; hops < 40; ++hops) {  // a loop of links ends here, as the system would end it
    std::error_code ec;
    // symlink_status looks at the link itself. A missing path also ends the loop, so a dangling
    // link gives the target it names.
    if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) break;
    // A link "/a/b/cfg" to "../cfg.json" becomes "/a/b/../cfg.json"; the dots are left for the
    // system to resolve.
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fromFsPath(current);
}

namespace {

// The process id of a temporary name "<target>.tmp-<pid>-<n>"; 0 when the name is not one.
long long temporaryFileOwner(std::string_view name) {
  // The last mark counts, as the target's own name may contain ".tmp-". For "cfg.json.tmp-812-3"
  // the rest is "812-3", with the dash at 3 and the pid 812.
  std::size_t mark = name.rfind(".tmp-");
  if (mark == std::string_view::npos || mark == 0) return 0;
  std::string_view rest = name.substr(mark + 5);
  std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return 0;
  long long pid = 0;
  unsigned long long counter = 0;
  auto [pidEnd, pidEc] = std::from_chars(rest.data(), rest.data() + dash, pid);
  auto [countEnd, countEc] = std::from_chars(rest.data() + dash + 1, rest.data() + rest.size(), counter);
  // Both numbers must be used up to their last character: "12x-3" gives 0, and the caller then
  // leaves that file alone.
  if (pidEc != std::errc() || pidEnd != rest.data() + dash || countEc != std::errc() ||
      countEnd != rest.data() + rest.size() || pid <= 0)
    return 0;
  return pid;
}

bool processRuns(long long pid) {
#ifdef _WIN32
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Access denied means that the process exists but may not be queried, so its files are kept.
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so the exit code
  // decides.
  bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
#else
  // Without this check the narrowing cast could give a negative number, which kill takes as a
  // process group.
  if (pid > std::numeric_limits<pid_t>::max()) return false;
  // Signal 0 sends nothing and only checks for existence; EPERM means the process runs under
  // another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

}  // namespace

int removeStaleTemporaryFiles(const std::string& folder) {
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(toFsPath(folder), ec);
  // increment(ec) reports errors without throwing. A folder that cannot be opened gives 0, and an
  // error midway ends the sweep with the count so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    long long owner = temporaryFileOwner(fromFsPath(it->path().filename()));
    if (owner == 0 || processRuns(owner)) continue;
    std::error_code removeEc;
    if (fs::remove(it->path(), removeEc)) ++removed;
  }
  return removed;
}

std::string joinPath(std::string_view folder, std::string_view name) {
#ifdef _WIN32
  constexpr char kSeparator = '\\';
  auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
#else
  constexpr char kSeparator = '/';
  auto isSeparator = [](char c) { return c == '/'; };
#endif
  std::string out(folder);
  if (!out.empty() && !isSeparator(out.back())) out.push_back(kSeparator);
  // Leading separators of the name are dropped: "/data" and "/x" give "/data/x", while an empty
  // folder and "/x" give the relative "x".
  std::size_t skip = 0;
  while (skip < name.size() && isSeparator(name[skip])) ++skip;
  out.append(name.substr(skip));
  return out;
}

}  // namespace vidrella::files
