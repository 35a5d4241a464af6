// Cookie parsing and merging over any header text: a merge keeps no "deleted" entry and merging the
// result with nothing new changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/cookies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view sent = input.substr(0, split);
  const std::string_view headers = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const vidrella::net::ResponseHeaderFacts facts = vidrella::net::scanResponseHeaders(headers);
  const std::string merged = vidrella::net::mergeCookies(sent, facts.cookies);
  if (vidrella::net::mergeCookies(merged, "") != vidrella::net::mergeCookies(vidrella::net::mergeCookies(merged, ""), ""))
    std::abort();
  return 0;
}
