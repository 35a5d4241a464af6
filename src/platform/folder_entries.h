#pragma once
// Reading one folder's entries, the part of the listing that differs per platform
// (folder_entries_posix.cpp, folder_entries_windows.cpp). Used by the listing only.

#include <functional>
#include <string>
#include <string_view>

namespace vidrella::platform::detail {

enum class EntryKind { File, Folder, Other };

// Calls `visit` with the name, the kind and whether the entry is a link (for a link, the kind is that of
// what it names) of each entry of `folderText`, which ends with a separator; "." and ".." are left out.
// A folder that cannot be read has no entries.
using EntryVisitor = std::function<void(std::string_view name, EntryKind kind, bool linked)>;
void forEachFolderEntry(const std::string& folderText, const EntryVisitor& visit);

}  // namespace vidrella::platform::detail
