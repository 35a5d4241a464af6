#pragma once
// The console password as the settings file keeps it: never the password, only a salted slow hash in
// one text, "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".

#include <optional>
#include <string>
#include <string_view>

namespace vidrella::console {

inline constexpr unsigned kPasswordIterations = 310000;
inline constexpr std::string_view kPasswordHashScheme = "pbkdf2-sha256";

// The stored text for `password` with a fresh 16-byte salt; nullopt when the system's generator fails.
std::optional<std::string> hashPassword(std::string_view password, unsigned iterations = kPasswordIterations);

// Whether `stored` is a text hashPassword writes (its iterations within bounds).
bool isPasswordHash(std::string_view stored);

// Whether `password` is the one `stored` was made from; false for a malformed stored text. The hashes
// are compared in constant time.
bool passwordMatches(std::string_view password, std::string_view stored);

// Texts compared in a time that does not depend on where they differ (their lengths may show).
bool equalInConstantTime(std::string_view a, std::string_view b);

}  // namespace vidrella::console
