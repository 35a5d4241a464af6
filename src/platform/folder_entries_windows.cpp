/*
 * Walks one folder with a directory_iterator and passes each entry to the visitor as it is
 * reached, taking file system errors as codes.
 */
#include <filesystem>
#include <system_error>

#include "common/file_util.h"
#include "platform/folder_entries.h"

namespace vidrella::platform::detail {
namespace fs = std::filesystem;

void forEachFolderEntry(const std::string& folderText, const EntryVisitor& visit) {
  std::error_code ec;
  fs::directory_iterator it(files::toFsPath(folderText), fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    std::string name = files::fromFsPath(it->path().filename());
    // Both tests follow links; a link whose target is gone is neither and is still visited, as
    // Other.
    EntryKind kind = it->is_directory(typeError)      ? EntryKind::Folder
                     : it->is_regular_file(typeError) ? EntryKind::File
                                                      : EntryKind::Other;
    // Only folders are tested for being links, so a linked file arrives with linked false.
    visit(name, kind, kind == EntryKind::Folder && it->is_symlink(typeError));
  }
}

}  // namespace vidrella::platform::detail
