#pragma once
// The native steps of moving and copying without overwriting, which differ per platform
// (file_moves_posix.cpp, file_moves_windows.cpp). Used by the file operations only.

#include <string_view>

namespace vidrella::platform::detail {

// Renames within one file system; never replaces an existing file. On failure `otherDevice` tells
// whether the target lies on another file system (where a copy has to do).
bool renameNoReplace(std::string_view from, std::string_view to, bool& otherDevice);

// Copies to a new file; fails, leaving no file under the target name, when the target exists or the
// copy fails.
bool copyToNewFile(std::string_view from, std::string_view to);

// Deletes a file (never a folder).
bool removeFile(std::string_view path);

}  // namespace vidrella::platform::detail
