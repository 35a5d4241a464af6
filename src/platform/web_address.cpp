/*
 * Reduces text to a trimmed http or https address, or to an empty string when a check fails.
 */
#include "platform/shell.h"

#include <string>

#include "common/text.h"

namespace vidrella::platform {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text::equalsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string webAddressOrEmpty(std::string_view text) {
  std::string_view address = text::trimBlanks(text);
  std::string_view rest;
  if (startsWithNoCase(address, "http://")) {
    rest = address.substr(7);
  } else if (startsWithNoCase(address, "https://")) {
    rest = address.substr(8);
  } else {
    return {};
  }
  if (rest.empty() || rest.front() == '/') return {};
  // Unsigned bytes let UTF-8 text above 0x7F pass; negative chars would compare below 0x20.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return {};
  return std::string(address);
}

}  // namespace vidrella::platform
