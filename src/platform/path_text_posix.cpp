/*
 * Accepts absolute POSIX target paths that name a file, with '/' as the separator.
 */
#include "platform/file_ops.h"

namespace vidrella::platform {

bool isPathSeparator(char c) {
  return c == '/';
}

bool isValidTargetPath(std::string_view path) {
  if (fileNamePart(path).empty()) return false;
  return path.front() == '/';
}

}  // namespace vidrella::platform
