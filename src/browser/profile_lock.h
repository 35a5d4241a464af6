#pragma once
// Whether another browser process holds a profile folder. Chromium marks a profile in use with a lock:
// on POSIX the symbolic link SingletonLock -> "<host name>-<process id>", on Windows the file "lockfile"
// kept open by the browser.

#include <string>
#include <string_view>

namespace vidrella::browser {

// true when the folder's lock belongs to a live process (or to another host, which cannot be checked).
// A lock left behind by a dead process of this host does not count.
bool isProfileLockHeld(std::string_view userDataDir);

// The lock file when the folder's lock names another host (a profile copied from another machine, or
// one on a shared drive): closing our browsers can never release it. "" otherwise.
std::string lockOfOtherHost(std::string_view userDataDir);

}  // namespace vidrella::browser
