#include "browser/profile_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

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

// Two turns, or two copies of the program, launching on one profile at the same moment: one claim wins.
TEST(ProfileLock, OneClaimAtATimeUntilItIsReleased) {
  testing::TempDir dir;
  const std::string profile = dir.file("huancun/tavro101");
  std::atomic<int> won{0};
  std::vector<std::unique_ptr<ProfileClaim>> claims(4);
  {
    std::vector<std::jthread> launches;
    for (auto& claim : claims)
      launches.emplace_back([&] {
        claim = ProfileClaim::take(profile);
        if (claim) ++won;
      });
  }
  EXPECT_EQ(won, 1);
  EXPECT_TRUE(isProfileLockHeld(profile));
  claims.clear();
  EXPECT_FALSE(isProfileLockHeld(profile));
  EXPECT_NE(ProfileClaim::take(profile), nullptr);
}

// Looking whether a profile is claimed takes no lock, not even for a moment: a turn's claim taken while
// another thread looks (or while a browser another thread starts still carries the looker's files) must
// not fail for it.
TEST(ProfileLock, LookingNeverMakesAClaimFail) {
  testing::TempDir dir;
  const std::string profile = dir.file("p");
  ProfileClaim::take(profile);  // the lock file exists from here on
  std::atomic<bool> done{false};
  std::jthread looker([&] {
    while (!done) isProfileClaimed(profile);
  });
  int refused = 0;
  for (int i = 0; i < 20000; ++i) {
    auto claim = ProfileClaim::take(profile);
    if (!claim)
      ++refused;
    else
      EXPECT_TRUE(isProfileClaimed(profile));
  }
  done = true;
  EXPECT_EQ(refused, 0);
}

// The system drops the claim of a program that ended, however it ended.
TEST(ProfileLock, ClaimOfAnotherProcessEndsWithIt) {
  testing::TempDir dir;
  const std::string profile = dir.file("p");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    auto claim = ProfileClaim::take(profile);
    char byte = claim ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(ProfileClaim::take(profile), nullptr);
  EXPECT_TRUE(isProfileLockHeld(profile));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(isProfileLockHeld(profile));
  EXPECT_NE(ProfileClaim::take(profile), nullptr);
  close(ready[0]);
  close(ready[1]);
}

TEST(ProfileLock, MissingFolderIsNotHeld) {
  EXPECT_FALSE(isProfileLockHeld("/nonexistent/vidrella/profile"));
}

}  // namespace
}  // namespace vidrella::browser
