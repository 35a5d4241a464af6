// Path text shared by every platform; what a separator is and what a valid target is differ per platform
// (path_text_posix.cpp, path_text_windows.cpp).
#include <string>

#include "platform/file_ops.h"

namespace vidrella::platform {

std::string withTrailingSeparator(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && !isPathSeparator(out.back())) out.push_back(kPathSeparator);
  return out;
}

std::string_view fileNamePart(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (isPathSeparator(path[i - 1])) return path.substr(i);
  return path;
}

}  // namespace vidrella::platform
