/*
 * Takes the data folder's lock with LockFileEx on a file handle that Native owns; closing the
 * handle releases it. On success Native moves into the returned InstanceLock, and on failure it
 * closes the handle as it goes out of scope. The id is written only after the lock is held, so a
 * losing instance never overwrites the holder's.
 */
#include <windows.h>

#include <string>

#include "app/instance_lock.h"
#include "common/file_util.h"

namespace vidrella::app {

// The lock covers one byte far beyond the file's text, so a second instance can still read the
// holder's process id at the start of the file.
struct InstanceLock::Native {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Native() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

namespace {

// 1 << 20 is byte 1,048,576. Windows lets a range past the end of a file be locked, so the file
// need not grow to that size.
constexpr DWORD kLockedOffset = 1u << 20;

OVERLAPPED lockedRange() {
  OVERLAPPED range{};
  range.Offset = kLockedOffset;
  return range;
}

std::string readHolderPid(HANDLE file) {
  char buffer[32] = {};
  DWORD got = 0;
  OVERLAPPED start{};
  if (!ReadFile(file, buffer, sizeof buffer - 1, &got, &start)) got = 0;
  std::string text(buffer, got);
  return text.substr(0, text.find_first_not_of("0123456789"));
}

void writeOwnPid(HANDLE file) {
  std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
  DWORD written = 0;
  OVERLAPPED start{};
  // SetEndOfFile cuts at the file pointer, which therefore goes to 0 first; the write takes its
  // own offset from `start`.
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(file) &&
      WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, &start))
    FlushFileBuffers(file);
}

}  // namespace

InstanceLockAttempt InstanceLock::acquire(const std::string& lockFile) {
  InstanceLockAttempt attempt;
  // The file is opened with read and write sharing, so a second instance gets as far as the lock
  // and can read the id.
  auto native = std::make_unique<Native>();
  // Not inherited by the browsers this program starts: the default security attributes.
  native->file =
      CreateFileW(files::toFsPath(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (native->file == INVALID_HANDLE_VALUE) {
    attempt.problem = lockFile + " cannot be opened (error " + std::to_string(GetLastError()) + ")";
    return attempt;
  }
  OVERLAPPED range = lockedRange();
  if (!LockFileEx(native->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
    // Kept at once, since a later system call may replace the last error.
    DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      attempt.heldElsewhere = true;
      attempt.holderPid = readHolderPid(native->file);
      attempt.problem = "another vidrella uses this data folder";
    } else {
      attempt.problem = lockFile + " cannot be locked (error " + std::to_string(error) + ")";
    }
    return attempt;
  }
  writeOwnPid(native->file);
  attempt.lock = std::make_unique<InstanceLock>(std::move(native));
  return attempt;
}

InstanceLock::InstanceLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}

InstanceLock::~InstanceLock() = default;

}  // namespace vidrella::app
