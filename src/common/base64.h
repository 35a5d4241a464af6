#pragma once
// Base64 (RFC 4648, with padding): whole texts (webhook signatures, Basic authentication, the browser's
// pictures), and a stream encoder for bodies too large to hold (file uploads to the Grid).

#include <cstdint>
#include <string>
#include <string_view>

namespace vidrella {

std::string base64Encoded(std::string_view bytes);
// The bytes of a base64 text (padding and line breaks ignored); "" when a character is not of the
// alphabet.
std::string base64Decoded(std::string_view text);

// The length of the encoding of `byteCount` bytes.
constexpr std::uint64_t base64Length(std::uint64_t byteCount) {
  return (byteCount + 2) / 3 * 4;
}

// Encodes bytes given in pieces of any size; the output of each piece is appended to `out`.
class Base64Stream {
 public:
  void add(std::string_view bytes, std::string& out);
  // The last one or two bytes with padding.
  void finish(std::string& out);

 private:
  unsigned char pending_[3] = {};
  int pendingCount_ = 0;
};

}  // namespace vidrella
