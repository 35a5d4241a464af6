// The console password as stored: PBKDF2-HMAC-SHA256 against published vectors, and the stored text's
// checks.

#include "console/password_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "console/crypto.h"

namespace vidrella::console {
namespace {

std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

TEST(Pbkdf2HmacSha256, Rfc7914Vectors) {
  struct Case {
    std::string password, salt;
    unsigned iterations;
    std::string_view hex;
  };
  const Case cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pbkdf2HmacSha256(c.password, c.salt, c.iterations, 64), fromHex(c.hex)) << c.password;
}

TEST(PasswordHash, TheStoredTextTakesThePasswordAndNoOther) {
  const std::optional<std::string> stored = hashPassword("正确 horse", 1000);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->starts_with("pbkdf2-sha256$1000$")) << *stored;
  EXPECT_TRUE(isPasswordHash(*stored));
  EXPECT_TRUE(passwordMatches("正确 horse", *stored));
  for (const std::string wrong : {"", "正确 hors", "正确 horse ", "正确 HORSE"})
    EXPECT_FALSE(passwordMatches(wrong, *stored)) << wrong;
  // A fresh salt each time: the same password never gives the same text.
  EXPECT_NE(hashPassword("正确 horse", 1000), stored);
}

TEST(PasswordHash, TheDefaultIsSlow) {
  const std::optional<std::string> stored = hashPassword("pw");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->starts_with("pbkdf2-sha256$310000$")) << *stored;
}

TEST(PasswordHash, AMalformedStoredTextTakesNoPassword) {
  const std::string salt = base64Encoded("0123456789abcdef");
  const std::string hash = base64Encoded(*pbkdf2HmacSha256("pw", "0123456789abcdef", 10, 32));
  const std::string good = "pbkdf2-sha256$10$" + salt + "$" + hash;
  ASSERT_TRUE(passwordMatches("pw", good));
  const std::string malformed[] = {
      "",
      "pw",
      "pbkdf2-sha1$10$" + salt + "$" + hash,
      "pbkdf2-sha256$$" + salt + "$" + hash,
      "pbkdf2-sha256$0$" + salt + "$" + hash,
      "pbkdf2-sha256$-10$" + salt + "$" + hash,
      "pbkdf2-sha256$10x$" + salt + "$" + hash,
      "pbkdf2-sha256$99999999999$" + salt + "$" + hash,
      "pbkdf2-sha256$10$$" + hash,
      "pbkdf2-sha256$10$" + salt + "$",
      "pbkdf2-sha256$10$" + salt + "$" + hash.substr(0, 20),
      "pbkdf2-sha256$10$" + salt + "$" + hash + "$",
      "pbkdf2-sha256$10$" + salt + "*$" + hash,
  };
  for (const std::string& stored : malformed) {
    EXPECT_FALSE(isPasswordHash(stored)) << stored;
    EXPECT_FALSE(passwordMatches("pw", stored)) << stored;
  }
}

}  // namespace
}  // namespace vidrella::console
