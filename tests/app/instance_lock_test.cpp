// One program per data folder: the lock holds however the lock file is disturbed while it is held.

#include "app/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "temp_dir.h"

namespace vidrella::testing {
namespace {

TEST(InstanceLock, StaysHeldWhateverBecomesOfTheLockFile) {
  struct Case {
    const char* name;
    void (*disturb)(const TempDir& dir, const std::string& lockFile);
    bool namesHolder;
  };
  const Case cases[] = {
      {"left alone", [](const TempDir&, const std::string&) {}, true},
      // Windows refuses both while the file is open; the lock must hold either way.
      {"deleted",
       [](const TempDir&, const std::string& lockFile) {
         std::error_code ignored;
         std::filesystem::remove(lockFile, ignored);
       },
       false},
      {"replaced",
       [](const TempDir& dir, const std::string& lockFile) {
         std::error_code ignored;
         std::filesystem::rename(dir.write("other", "12345\n"), lockFile, ignored);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    const std::string lockFile = app::instanceLockFile(dir.path());
    app::InstanceLockAttempt first = app::InstanceLock::acquire(lockFile);
    ASSERT_TRUE(first.lock) << first.problem;
    const std::string ownPid = dir.read("data/.instance.lock");

    c.disturb(dir, lockFile);
    app::InstanceLockAttempt second = app::InstanceLock::acquire(lockFile);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.heldElsewhere) << second.problem;
    if (c.namesHolder) {
      EXPECT_FALSE(second.holderPid.empty());
      EXPECT_EQ(ownPid.rfind(second.holderPid, 0), 0u) << ownPid;
    }

    first.lock.reset();
    app::InstanceLockAttempt after = app::InstanceLock::acquire(lockFile);
    EXPECT_TRUE(after.lock) << after.problem;
  }
}

}  // namespace
}  // namespace vidrella::testing
