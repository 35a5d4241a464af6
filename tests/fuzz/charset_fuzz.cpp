// Charset detection and decoding over any body.
#include <cstdint>
#include <string_view>

#include "net/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)vidrella::net::declaredCharset(body);
  (void)vidrella::net::bodyToText(body);
  return 0;
}
