/*
 * Tests isProfileLockHeld against a real handle on the profile's lockfile, opened by a small
 * helper class with the browser's sharing mode. One profile is asked about three times: before the
 * file exists, while the handle is open, and after it is closed with the file left on disk. Only
 * the middle answer may be true.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "browser/profile_lock.h"
#include "common/file_util.h"
#include "temp_dir.h"

namespace vidrella::browser {
namespace {

// Chromium keeps <profile>\lockfile open for writing, sharing reads only, while it runs.
class ChromiumStyleLock {
 public:
  explicit ChromiumStyleLock(const std::string& profile)
      : handle_(CreateFileW(files::toFsPath(files::joinPath(profile, "lockfile")).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ChromiumStyleLock() { release(); }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Resetting the handle lets a test release early and the destructor run afterwards without
  // closing it twice.
  void release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

TEST(ProfileLock, HeldWhileTheLockFileIsOpenAndNotWhenLeftBehind) {
  // The names cover a plain folder, non-ASCII text with a space, and a nested path.
  for (const char* name : {"profile", "资料 100", "a\\b"}) {
    testing::TempDir dir;
    std::string profile = dir.file(name);
    std::filesystem::create_directories(files::toFsPath(profile));
    EXPECT_FALSE(isProfileLockHeld(profile)) << name << ": no lock file";

    ChromiumStyleLock lock(profile);
    ASSERT_TRUE(lock.held()) << name;
    EXPECT_TRUE(isProfileLockHeld(profile)) << name << ": the browser runs";

    lock.release();
    ASSERT_TRUE(std::filesystem::exists(files::toFsPath(files::joinPath(profile, "lockfile"))));
    EXPECT_FALSE(isProfileLockHeld(profile)) << name << ": a lock file left behind by a browser that ended";
  }
}

TEST(ProfileLock, MissingFolderIsNotHeld) {
  EXPECT_FALSE(isProfileLockHeld("C:\\nonexistent\\vidrella\\profile"));
}

}  // namespace
}  // namespace vidrella::browser
