#include "console/password_hash.h"

#include <charconv>
#include <vector>

#include "common/base64.h"
#include "console/crypto.h"

namespace vidrella::console {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Beyond this a stored text would make each login take minutes: it is taken for a malformed one.
constexpr unsigned kMostIterations = 10'000'000;

struct StoredHash {
  unsigned iterations = 0;
  std::string salt;
  std::string hash;
};

std::vector<std::string_view> parts(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('$', start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::optional<StoredHash> parsed(std::string_view stored) {
  const std::vector<std::string_view> fields = parts(stored);
  if (fields.size() != 4 || fields[0] != kPasswordHashScheme) return std::nullopt;
  StoredHash out;
  const auto [end, ec] =
      std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), out.iterations);
  if (ec != std::errc() || end != fields[1].data() + fields[1].size() || out.iterations == 0 ||
      out.iterations > kMostIterations)
    return std::nullopt;
  out.salt = base64Decoded(fields[2]);
  out.hash = base64Decoded(fields[3]);
  if (out.salt.empty() || out.hash.size() != kHashBytes || base64Encoded(out.salt) != fields[2] ||
      base64Encoded(out.hash) != fields[3])
    return std::nullopt;
  return out;
}

}  // namespace

bool equalInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return difference == 0;
}

std::optional<std::string> hashPassword(std::string_view password, unsigned iterations) {
  const std::optional<std::string> salt = secureRandomBytes(kSaltBytes);
  if (!salt) return std::nullopt;
  const std::optional<std::string> hash = pbkdf2HmacSha256(password, *salt, iterations, kHashBytes);
  if (!hash) return std::nullopt;
  return std::string(kPasswordHashScheme) + "$" + std::to_string(iterations) + "$" + base64Encoded(*salt) +
         "$" + base64Encoded(*hash);
}

bool isPasswordHash(std::string_view stored) {
  return parsed(stored).has_value();
}

bool passwordMatches(std::string_view password, std::string_view stored) {
  const std::optional<StoredHash> expected = parsed(stored);
  if (!expected) return false;
  const std::optional<std::string> hash =
      pbkdf2HmacSha256(password, expected->salt, expected->iterations, kHashBytes);
  return hash && equalInConstantTime(*hash, expected->hash);
}

}  // namespace vidrella::console
