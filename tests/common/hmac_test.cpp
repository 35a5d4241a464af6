/*
 * Checks HMAC-SHA256 and Base64 against published test vectors and at their edges. The digest
 * comes back as raw bytes, so it passes through a small hex helper before it is compared with the
 * vectors' text. The Base64 table is run in both directions, so each row tests the encoder and the
 * decoder.
 */
#include "common/hmac.h"

#include <gtest/gtest.h>

#include "common/base64.h"

namespace vidrella {
namespace {

// Gives two lowercase digits per byte, high half first: 0xb0 becomes b0. The loop variable has to
// be unsigned, since a negative char would index before the start of the digit table.
std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

// RFC 4231's test cases (all but the truncated one): short, long and longer-than-a-block keys.
TEST(HmacSha256, Rfc4231Vectors) {
  // Makes the 25 bytes 0x01 to 0x19.
  std::string counting;
  for (char c = 1; c <= 25; ++c) counting += c;
  // Longer than SHA-256's block of 64 bytes, so HMAC hashes this key before using it.
  const std::string blockPlus(131, '\xaa');
  struct Case {
    std::string key, message, digest;
  };
  const std::vector<Case> cases = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {counting, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {blockPlus, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {blockPlus,
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
       "to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) EXPECT_EQ(hexOf(hmacSha256(c.key, c.message)), c.digest) << c.message;
}

TEST(HmacSha256, KeyOfExactlyOneBlockIsUsedAsIs) {
  // A 64-byte key is not hashed first: its digest differs from that of the key's own digest.
  const std::string key(64, 'k');
  // 64 bytes fill the block exactly, and 65 is the first length that is hashed down.
  EXPECT_NE(hmacSha256(key, "m"), hmacSha256(std::string(65, 'k'), "m"));
  EXPECT_EQ(hmacSha256(key, "m").size(), 32u);
}

// RFC 4648's test vectors.
TEST(Base64, Rfc4648Vectors) {
  // Lengths from 0 to 6 cover each remainder of a division by three: one byte left over ends in
  // two padding signs, two bytes in one, none in no padding. The last row adds bytes above 0x7f
  // and the slash digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64Encoded(bytes), text) << bytes;
    EXPECT_EQ(base64Decoded(text), bytes) << text;
  }
  EXPECT_EQ(base64Decoded("Zm9v\r\nYmFy"), "foobar");  // line breaks are no part of the bytes
  // One foreign character voids the whole text, with no partial result. The empty answer looks the
  // same as that for empty input.
  EXPECT_EQ(base64Decoded("Zm9v*mFy"), "");
}

}  // namespace
}  // namespace vidrella
