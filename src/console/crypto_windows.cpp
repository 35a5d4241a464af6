#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <climits>

#include "console/crypto.h"

namespace vidrella::console {
namespace {

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

}  // namespace

std::optional<std::string> secureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (count > ULONG_MAX ||
      !succeeded(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(count),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return std::nullopt;
  return bytes;
}

std::optional<std::string> pbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                            unsigned iterations, std::size_t length) {
  if (password.size() > ULONG_MAX || salt.size() > ULONG_MAX || length > ULONG_MAX || iterations == 0)
    return std::nullopt;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!succeeded(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                               BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    return std::nullopt;
  std::string key(length, '\0');
  // BCrypt takes non-const buffers, though it only reads the password and salt.
  std::string passwordCopy(password), saltCopy(salt);
  const NTSTATUS status = ::BCryptDeriveKeyPBKDF2(
      algorithm, reinterpret_cast<PUCHAR>(passwordCopy.data()), static_cast<ULONG>(passwordCopy.size()),
      reinterpret_cast<PUCHAR>(saltCopy.data()), static_cast<ULONG>(saltCopy.size()), iterations,
      reinterpret_cast<PUCHAR>(key.data()), static_cast<ULONG>(length), 0);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!succeeded(status)) return std::nullopt;
  return key;
}

}  // namespace vidrella::console
