#pragma once
// The test a folder must pass before "清空账号列表" sends the files in it to the trash: it guards against
// a broken run folder turning the clear into a sweep of a whole drive or file system.

#include <string_view>

namespace vidrella::accounts {

// Windows form: after collapsing doubled backslashes and doubled slashes, the path starts with a
// letter, holds a colon directly followed by a backslash or slash, and is not a bare drive root
// (three characters, such as "C:\").
bool isSafeFolderToClearWindows(std::string_view path);

// POSIX form: the path is absolute and does not name the root "/" (runs of slashes, "." and ".."
// resolved by name).
bool isSafeFolderToClearPosix(std::string_view path);

// The form of the platform the program runs on.
bool isSafeFolderToClear(std::string_view path);

}  // namespace vidrella::accounts
