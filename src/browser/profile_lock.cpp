#include "browser/profile_lock.h"

#include <filesystem>
#include <string>

#include "common/file_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vidrella::browser {

namespace {
std::filesystem::path claimFileOf(std::string_view userDataDir) {
  return files::toFsPath(userDataDir) / std::string(kProfileClaimFile);
}
}  // namespace

#ifdef _WIN32

std::unique_ptr<ProfileClaim> ProfileClaim::take(std::string_view userDataDir) {
  files::ensureDirectory(std::string(userDataDir));
  HANDLE h = CreateFileW(claimFileOf(userDataDir).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<ProfileClaim>(new ProfileClaim(reinterpret_cast<std::intptr_t>(h)));
}

ProfileClaim::~ProfileClaim() {
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool isProfileClaimed(std::string_view userDataDir) {
  HANDLE h = CreateFileW(claimFileOf(userDataDir).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return false;
}

bool isProfileLockHeld(std::string_view userDataDir) {
  if (isProfileClaimed(userDataDir)) return true;
  std::filesystem::path lock = files::toFsPath(userDataDir) / "lockfile";
  std::error_code ec;
  if (!std::filesystem::exists(lock, ec)) return false;
  // A running browser keeps the file open without sharing; a left-over file opens fine.
  HANDLE h = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return false;
}

std::string lockOfOtherHost(std::string_view) {
  return "";  // the Windows lock is an open file, which names no host
}

#else

namespace {

// A write lock on the whole file, owned by the open file (not by the process, as a classic POSIX lock
// is): two opens conflict even within one program, and testing for it takes no lock.
struct flock wholeFileWriteLock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

std::unique_ptr<ProfileClaim> ProfileClaim::take(std::string_view userDataDir) {
  files::ensureDirectory(std::string(userDataDir));
  // Not handed on to the browser: the claim ends with this program, not with a child it started.
  int fd = ::open(claimFileOf(userDataDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct flock lock = wholeFileWriteLock();
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ProfileClaim>(new ProfileClaim(fd));
}

ProfileClaim::~ProfileClaim() {
  ::close(static_cast<int>(handle_));
}

// Only asks: a probe that took the lock for a moment would make a claim taken meanwhile fail, and a
// browser started by another thread at that moment would carry the probe's lock until it runs.
bool isProfileClaimed(std::string_view userDataDir) {
  int fd = ::open(claimFileOf(userDataDir).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock = wholeFileWriteLock();
  bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

namespace {

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// A zombie (ended, not yet reaped by its parent) holds nothing any more.
bool isZombie(long pid) {
  auto stat = files::readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

bool processExists(long pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return !isZombie(pid);
}

}  // namespace

bool isProfileLockHeld(std::string_view userDataDir) {
  if (isProfileClaimed(userDataDir)) return true;
  std::filesystem::path lock = files::toFsPath(userDataDir) / "SingletonLock";
  std::error_code ec;
  if (!std::filesystem::is_symlink(lock, ec)) return false;
  std::string target = std::filesystem::read_symlink(lock, ec).string();
  if (ec) return false;
  std::size_t dash = target.rfind('-');
  if (dash == std::string::npos) return true;  // a lock we cannot read is taken as held
  std::string host = target.substr(0, dash);
  std::string digits = target.substr(dash + 1);
  if (host != hostName()) return true;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) {
    return true;
  }
  return processExists(std::stol(digits));
}

std::string lockOfOtherHost(std::string_view userDataDir) {
  std::filesystem::path lock = files::toFsPath(userDataDir) / "SingletonLock";
  std::error_code ec;
  if (!std::filesystem::is_symlink(lock, ec)) return "";
  std::string target = std::filesystem::read_symlink(lock, ec).string();
  std::size_t dash = target.rfind('-');
  if (ec || dash == std::string::npos || target.substr(0, dash) == hostName()) return "";
  return files::fromFsPath(lock);
}

#endif

}  // namespace vidrella::browser
