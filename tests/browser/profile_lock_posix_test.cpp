#include "browser/profile_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "temp_dir.h"

namespace vidrella::browser {
namespace {

std::string thisHost() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// A process id that belonged to a process of this host that has ended and been reaped.
long deadPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(ProfileLock, HeldOnlyByALiveProcessOfThisHostOrAnotherHost) {
  struct Case {
    std::string lockTarget;  // "" = no lock
    bool held;
  };
  const std::vector<Case> cases = {
      {"", false},
      {thisHost() + "-" + std::to_string(getpid()), true},
      {thisHost() + "-" + std::to_string(deadPid()), false},
      {"some-other-host-" + std::to_string(deadPid()), true},
      {thisHost() + "-notanumber", true},
  };
  for (const auto& c : cases) {
    testing::TempDir profile;
    if (!c.lockTarget.empty()) {
      std::filesystem::create_symlink(c.lockTarget, std::filesystem::path(profile.path()) / "SingletonLock");
    }
    EXPECT_EQ(isProfileLockHeld(profile.path()), c.held) << c.lockTarget;
  }
}

TEST(ProfileLock, ZombieOwnerHoldsNothing) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  // Not reaped yet: the process has ended but its number still exists as a zombie.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  testing::TempDir profile;
  std::filesystem::create_symlink(thisHost() + "-" + std::to_string(child),
                                  std::filesystem::path(profile.path()) / "SingletonLock");
  EXPECT_FALSE(isProfileLockHeld(profile.path()));
  waitpid(child, nullptr, 0);
}

TEST(ProfileLock, MissingFolderIsNotHeld) {
  EXPECT_FALSE(isProfileLockHeld("/nonexistent/vidrella/profile"));
}

}  // namespace
}  // namespace vidrella::browser
