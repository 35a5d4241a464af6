// Renaming, moving, copying and deleting without ever overwriting a file.
#include "platform/file_moves_native.h"
#include "platform/file_ops.h"

namespace vidrella::platform {

bool renameFile(std::string_view from, std::string_view to) {
  if (to.empty() || !fileExists(from)) return false;
  bool otherDevice = false;
  return detail::renameNoReplace(from, to, otherDevice);
}

bool moveFile(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty() || !fileExists(from)) return false;
  bool otherDevice = false;
  if (detail::renameNoReplace(from, to, otherDevice)) return true;
  if (!otherDevice) return false;
  if (!detail::copyToNewFile(from, to)) return false;
  if (detail::removeFile(from)) return true;
  // The source could not be removed: take the copy back so the file is in one place only.
  detail::removeFile(to);
  return false;
}

bool copyFile(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return false;
  return detail::copyToNewFile(from, to);
}

bool deleteFile(std::string_view path) {
  if (path.empty()) return false;
  return detail::removeFile(path);
}

}  // namespace vidrella::platform
