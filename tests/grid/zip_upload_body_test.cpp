/*
 * Drains the upload body in pieces, as a sender would, and takes the result apart again: the JSON
 * frame, the Base64, then the zip's fields at their fixed offsets. The small decoders here are
 * separate from the code under test, so an encoding error cannot cancel itself out. Further tests
 * change the file between open() and the draining, or give open() files it must refuse with a
 * reason.
 */
#include "grid/zip_upload_body.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "common/base64.h"
#include "temp_dir.h"

namespace vidrella::grid {
namespace {

using vidrella::testing::TempDir;

// Collects six bits per character and gives out a byte whenever eight are there: after "TW" (19,
// 22) twelve bits hold 1238, whose upper eight are 77, 'M', and four stay for the next byte.
// Padding ends the text.
std::string base64Decoded(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    value = (value << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

// Little-endian, so the highest byte is taken first; at + 3 must lie inside the string.
std::uint32_t read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t read16(const std::string& bytes, std::size_t at) {
  // Without the unsigned casts a byte of 0x80 or more could spread its sign over the other half.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The whole body, taken in pieces of `piece` bytes as an HTTP client would.
std::string drained(ZipUploadBody& body, std::size_t piece, std::string& error) {
  std::string out;
  while (!body.finished()) {
    // next() adds to out. A failure leaves finished() false, which is how the callers tell it from
    // the end.
    if (!body.next(out, piece, error)) break;
  }
  return out;
}

std::string randomBytes(std::size_t count) {
  std::mt19937 random(7);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

TEST(ZipUploadBodyTest, MakesAStoredUtf8ZipOfTheFileInBase64Json) {
  TempDir dir;
  const std::string name = "发布视频 01.mp4";
  const std::string content = randomBytes(700 * 1024 + 1);  // several read pieces and an odd length
  const std::string path = dir.write(name, content);
  std::string error;
  auto body = ZipUploadBody::open(path, {}, error);
  ASSERT_NE(body, nullptr) << error;

  const std::string text = drained(*body, 1000, error);
  ASSERT_TRUE(body->finished()) << error;
  EXPECT_EQ(text.size(), body->size());
  ASSERT_EQ(text.rfind("{\"file\":\"", 0), 0u);
  ASSERT_EQ(text.substr(text.size() - 2), "\"}");
  // Nine characters open the frame and two close it, hence the 11.
  const std::string zip = base64Decoded(text.substr(9, text.size() - 11));

  ASSERT_EQ(read32(zip, 0), 0x04034b50u);
  EXPECT_EQ(read16(zip, 6), 0x0800);  // the name is UTF-8
  EXPECT_EQ(read16(zip, 8), 0);       // stored
  EXPECT_EQ(read32(zip, 18), content.size());
  ASSERT_EQ(read16(zip, 26), name.size());
  EXPECT_EQ(zip.substr(30, name.size()), name);
  EXPECT_TRUE(zip.substr(30 + name.size(), content.size()) == content);
  // The end record is 22 bytes long when the archive has no comment.
  const std::size_t end = zip.size() - 22;
  ASSERT_EQ(read32(zip, end), 0x06054b50u);
  EXPECT_EQ(read32(zip, end + 16), 30 + name.size() + content.size());  // the central directory's offset
  EXPECT_EQ(read32(zip, read32(zip, end + 16) + 16), read32(zip, 14));  // the same CRC in both headers

#ifndef _WIN32
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    const std::string zipPath = dir.write("upload.zip", zip);
    const std::string command = "unzip -tq '" + zipPath + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "unzip finds the zip broken (a wrong CRC or layout)";
  }
#endif
}

TEST(ZipUploadBodyTest, TheCrcIsTheZipOne) {
  TempDir dir;
  std::string error;
  // The usual check input of CRC-32, whose known result is compared below.
  auto body = ZipUploadBody::open(dir.write("a.txt", "123456789"), {}, error);
  ASSERT_NE(body, nullptr) << error;
  const std::string text = drained(*body, 1 << 20, error);
  const std::string zip = base64Decoded(text.substr(9, text.size() - 11));
  EXPECT_EQ(read32(zip, 14), 0xCBF43926u);
}

TEST(ZipUploadBodyTest, AFileChangedOrShortenedAfterMeasuringIsNotSentWhole) {
  struct Case {
    const char* what;
    std::string replacement;
  };
  const std::string original = randomBytes(300 * 1024);
  std::string changed = original;
  // The length stays the same, so only the content can give this change away.
  changed[1000] ^= 0x5a;
  const Case cases[] = {{"changed", changed}, {"shortened", original.substr(0, 1000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.write("clip.mp4", original);
    std::string error;
    auto body = ZipUploadBody::open(path, {}, error);
    ASSERT_NE(body, nullptr) << error;
    // Written after open(), which has fixed size() by then.
    dir.write("clip.mp4", c.replacement);
    const std::string text = drained(*body, 64 * 1024, error);
    EXPECT_FALSE(body->finished());
    EXPECT_LT(text.size(), body->size());
    EXPECT_FALSE(error.empty());
  }
}

TEST(ZipUploadBodyTest, RefusesWhatCannotBeSent) {
  TempDir dir;
  std::string error;
  EXPECT_EQ(ZipUploadBody::open(dir.file("missing.mp4"), {}, error), nullptr);
  EXPECT_NE(error.find("missing.mp4"), std::string::npos) << error;

  error.clear();
  EXPECT_EQ(ZipUploadBody::open(dir.path(), {}, error), nullptr);
  EXPECT_FALSE(error.empty());

#ifndef _WIN32  // a sparse file costs nothing here
  const std::string huge = dir.write("huge.mp4", "");
  // 2^32 bytes, one more than a 32-bit zip size field can hold.
  std::filesystem::resize_file(huge, 0x100000000ull);
  error.clear();
  EXPECT_EQ(ZipUploadBody::open(huge, {}, error), nullptr);
  EXPECT_NE(error.find("4 GB"), std::string::npos) << error;
#endif

  std::stop_source stopped;
  // Stopped beforehand, so open() itself has to give up on a file it could otherwise send.
  stopped.request_stop();
  error.clear();
  EXPECT_EQ(ZipUploadBody::open(dir.write("clip.mp4", "data"), stopped.get_token(), error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vidrella::grid
