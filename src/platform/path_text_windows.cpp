/*
 * Accepts Windows target paths that start with a letter, contain a drive-style root and name a
 * file without reserved characters.
 */
#include <cctype>

#include "platform/file_ops.h"

namespace vidrella::platform {

bool isPathSeparator(char c) {
  return c == '\\' || c == '/';
}

bool isValidTargetPath(std::string_view path) {
  std::string_view name = fileNamePart(path);
  if (name.empty()) return false;
  // toupper needs a value in unsigned char range; a plain char may be negative.
  char first = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  if (first < 'A' || first > 'Z') return false;
  if (path.find(":\\") == std::string_view::npos && path.find(":/") == std::string_view::npos) return false;
  return name.find_first_of("?/\\<>*|:\"") == std::string_view::npos;
}

}  // namespace vidrella::platform
