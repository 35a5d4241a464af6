// Path text shared by every platform; what a separator is and what a valid target is differ per platform
// (path_text_posix.cpp, path_text_windows.cpp).
#include <cstdio>
#include <string>

#include "platform/file_ops.h"

namespace vidrella::platform {
namespace {

// The length of the valid UTF-8 character at `at` (no overlong forms, no surrogates, nothing above
// U+10FFFF); 0 when the bytes there are no character.
std::size_t characterLength(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || at + length > s.size()) return 0;
  // The second byte's range depends on the lead byte; the others are plain continuation bytes.
  unsigned char second = byte(at + 1);
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (second < low || second > high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

bool isPathText(std::string_view path) {
  for (std::size_t at = 0; at < path.size();) {
    std::size_t length = characterLength(path, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string shownPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    if (std::size_t length = characterLength(path, at); length > 0) {
      out.append(path.substr(at, length));
      at += length;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(path[at]));
    out.append(escaped);
    ++at;
  }
  return out;
}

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
