#pragma once
// HMAC-SHA256 (RFC 2104): the signature webhook services ask of their robots' messages.

#include <string>
#include <string_view>

namespace vidrella {

// The 32 raw bytes of the keyed digest of `message`.
std::string hmacSha256(std::string_view key, std::string_view message);

}  // namespace vidrella
