#include "journal/html_text.h"

#include <filesystem>
#include <system_error>

#include "common/file_util.h"
#include "common/text.h"

namespace vidrella::journal::html {

std::string shown(std::string_view text) {
  return escape(text::shortened(text, kLongestShownText));
}

namespace {

std::string encode(std::string_view text, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                 (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                 (c == '/' && keepSlash);
    if (plain) {
      out += c;
    } else {
      out += '%';
      // High half first, then low: a space (0x20) becomes "%20", and a two-byte character such as
      // C3 A9 becomes "%C3%A9".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string percentEncodePath(std::string_view path) {
  return encode(path, true);
}

std::string relativeLink(std::string_view pageFolder, std::string_view target) {
  if (pageFolder.empty() || target.empty()) return {};
  std::error_code error;
  // Resolves "..", symbolic links and relative paths as far as the path exists, so the target need
  // not be there yet.
  std::filesystem::path from = std::filesystem::weakly_canonical(files::toFsPath(pageFolder), error);
  if (error) return {};
  std::filesystem::path to = std::filesystem::weakly_canonical(files::toFsPath(target), error);
  if (error || from.root_name() != to.root_name()) return {};
  std::filesystem::path relative = to.lexically_relative(from);
  if (relative.empty()) return {};
  // Each name encoded on its own; encoded, a colon cannot make the link read as an address with a
  // scheme ("c:").
  std::string link;
  // From /run/logs to "/run/logs/evidence/a b" gives "evidence/a%20b". A step up stays "..", since
  // dots are not encoded.
  for (const auto& name : relative)
    link += (link.empty() ? "" : "/") + encode(files::fromFsPath(name), false);
  return link;
}

}  // namespace vidrella::journal::html
