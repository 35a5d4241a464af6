#include "accounts/clear_path_safety.h"

#include <string>

#include "common/text.h"

namespace vidrella::accounts {

bool isSafeFolderToClearWindows(std::string_view path) {
  std::string collapsed = text::replaceAll(text::replaceAll(path, "\\\\", "\\"), "//", "/");
  if (collapsed.empty()) return false;
  char first = collapsed.front();
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  if (first < 'A' || first > 'Z') return false;
  if (collapsed.find(":\\") == std::string::npos && collapsed.find(":/") == std::string::npos) return false;
  return collapsed.size() != 3;
}

bool isSafeFolderToClearPosix(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // Walk the names the way the file system resolves them: runs of slashes are one, "." stays, ".."
  // goes up; a path that ends up with no name left is the root.
  int depth = 0;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(pos, end - pos);
    if (name == "..") {
      if (depth > 0) --depth;
    } else if (!name.empty() && name != ".") {
      ++depth;
    }
    pos = end + 1;
  }
  return depth > 0;
}

bool isSafeFolderToClear(std::string_view path) {
#ifdef _WIN32
  return isSafeFolderToClearWindows(path);
#else
  return isSafeFolderToClearPosix(path);
#endif
}

}  // namespace vidrella::accounts
