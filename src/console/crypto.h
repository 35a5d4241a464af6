#pragma once
// The operating system's cryptography the console needs: random bytes from its secure generator and
// PBKDF2-HMAC-SHA256. OpenSSL on POSIX (crypto_posix.cpp), Windows' own bcrypt (crypto_windows.cpp),
// which has no OpenSSL beside it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vidrella::console {

// `count` bytes of the system's cryptographically secure generator; nullopt when it fails.
std::optional<std::string> secureRandomBytes(std::size_t count);

// The `length` bytes PBKDF2 with HMAC-SHA256 derives from `password` and `salt`; nullopt on failure.
std::optional<std::string> pbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                            unsigned iterations, std::size_t length);

}  // namespace vidrella::console
