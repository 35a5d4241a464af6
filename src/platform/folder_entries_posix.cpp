/*
 * Walks one folder with readdir and calls the visitor during the walk, so the directory stream
 * stays open until the last visit returns.
 */
#include <dirent.h>
#include <sys/stat.h>

#include "platform/folder_entries.h"

namespace vidrella::platform::detail {

// Straight readdir: the entry types come with the names, so only links need a look at what they name.
void forEachFolderEntry(const std::string& folderText, const EntryVisitor& visit) {
  DIR* dir = ::opendir(folderText.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = entry->d_type == DT_DIR   ? EntryKind::Folder
                     : entry->d_type == DT_REG ? EntryKind::File
                                               : EntryKind::Other;
    bool linked = false;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      std::string full = folderText + entry->d_name;
      struct stat st {};
      // stat follows the link, so a link to a folder counts as a folder; a link whose target is
      // gone fails here and is never visited.
      if (::stat(full.c_str(), &st) != 0) continue;
      kind = S_ISDIR(st.st_mode)   ? EntryKind::Folder
             : S_ISREG(st.st_mode) ? EntryKind::File
                                   : EntryKind::Other;
      // DT_UNKNOWN leaves open whether this is a link, so lstat asks; it overwrites st, hence kind
      // is set first.
      linked = entry->d_type == DT_LNK || (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    }
    visit(name, kind, linked);
  }
  ::closedir(dir);
}

}  // namespace vidrella::platform::detail
