// Cookie parsing and merging over any header text: the sent cookies, a NUL, then the response headers.
#include <cstdint>
#include <string_view>

#include "net/cookies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view sent = input.substr(0, split);
  const std::string_view headers =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const vidrella::net::ResponseHeaderFacts facts = vidrella::net::scanResponseHeaders(headers);
  (void)vidrella::net::mergeCookies(sent, facts.cookies);
  return 0;
}
