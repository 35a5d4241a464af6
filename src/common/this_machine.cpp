#include "common/this_machine.h"

#include "common/text.h"

namespace vidrella {
namespace {

// One number of a dotted quad: 0 to 255 in decimal, no sign and no leading zero.
bool isQuadPart(std::string_view part) {
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

bool isLoopbackDottedQuad(std::string_view host) {
  if (!host.starts_with("127.")) return false;
  std::string_view rest = host.substr(4);
  for (int part = 0; part < 3; ++part) {
    const std::size_t dot = rest.find('.');
    const bool last = part == 2;
    if (last != (dot == std::string_view::npos)) return false;
    if (!isQuadPart(rest.substr(0, dot))) return false;
    rest = last ? std::string_view() : rest.substr(dot + 1);
  }
  return true;
}

}  // namespace

bool isThisMachine(std::string_view host) {
  return text::equalsNoCase(host, "localhost") || host == "::1" || host == "[::1]" ||
         isLoopbackDottedQuad(host);
}

}  // namespace vidrella
