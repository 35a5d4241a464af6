/*
 * Trims a text and gives it back when it is an http or https address with something other than "/"
 * after the scheme, or else an empty string.
 */
#include "platform/shell.h"

#include <string>

#include "common/text.h"
#include "common/web_address.h"

namespace vidrella::platform {
std::string webAddressOrEmpty(std::string_view text) {
  std::string_view address = text::trimBlanks(text);
  std::optional<WebAddress> parts = WebAddress::parse(address);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return {};
  std::string_view rest = address.substr(parts->scheme.size() + 3);
  if (rest.empty() || rest.front() == '/') return {};
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return {};
  return std::string(address);
}

}  // namespace vidrella::platform
