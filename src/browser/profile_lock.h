#pragma once
// Whether another browser process holds a profile folder. Chromium marks a profile in use with a lock:
// on POSIX the symbolic link SingletonLock -> "<host name>-<process id>", on Windows the file "lockfile"
// kept open by the browser. Chromium takes its lock only once it runs, so two launches on one folder
// could both find it free: ProfileClaim is the program's own lock, taken before the launch.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vidrella::browser {

inline constexpr std::string_view kProfileClaimFile = "vidrella.lock";
// Why a launch did not start: the profile is held by a program other than this driver's browsers.
inline constexpr std::string_view kProfileInUseElsewhere = "profile in use by another program";

// An exclusive lock on <folder>/vidrella.lock (an advisory lock of the open file on POSIX, a file
// opened without sharing on Windows), held while our browser runs on the folder. The system releases
// it when the claim is destroyed or the program ends, however it ends; the file itself stays.
class ProfileClaim {
 public:
  // The claim, creating the folder when needed; nullptr when another claim holds the folder (another
  // turn, or another copy of the program) or the lock file cannot be opened.
  static std::unique_ptr<ProfileClaim> take(std::string_view userDataDir);
  ~ProfileClaim();
  ProfileClaim(const ProfileClaim&) = delete;
  ProfileClaim& operator=(const ProfileClaim&) = delete;

 private:
  explicit ProfileClaim(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Whether a claim (ours or another program's) holds the folder now.
bool isProfileClaimed(std::string_view userDataDir);

// true when the folder's lock belongs to a live process (or to another host, which cannot be checked),
// or a ProfileClaim holds the folder. A lock left behind by a dead process of this host does not count.
bool isProfileLockHeld(std::string_view userDataDir);

// The lock file when the folder's lock names another host (a profile copied from another machine, or
// one on a shared drive): closing our browsers can never release it. "" otherwise.
std::string lockOfOtherHost(std::string_view userDataDir);

}  // namespace vidrella::browser
