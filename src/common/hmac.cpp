#include "common/hmac.h"

#include "common/sha256.h"

namespace vidrella {
namespace {

constexpr std::size_t kBlockSize = 64;

// The digest's hexadecimal text as its 32 bytes.
std::string bytesOfHex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
  return bytes;
}

std::string digestOf(std::string_view first, std::string_view second) {
  Sha256 sha;
  sha.update(first);
  sha.update(second);
  return bytesOfHex(sha.hexDigest());
}

std::string padded(std::string_view key, char with) {
  std::string pad(kBlockSize, with);
  for (std::size_t i = 0; i < key.size(); ++i) pad[i] = static_cast<char>(key[i] ^ with);
  return pad;
}

}  // namespace

std::string hmacSha256(std::string_view key, std::string_view message) {
  // A key longer than a block is replaced by its digest.
  const std::string shortKey = key.size() > kBlockSize ? digestOf(key, {}) : std::string(key);
  return digestOf(padded(shortKey, 0x5c), digestOf(padded(shortKey, 0x36), message));
}

}  // namespace vidrella
