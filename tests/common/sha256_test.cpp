/*
 * Checks SHA-256 on whole strings, on input fed in two pieces and on files. The one-shot hash is
 * first pinned to known digests, then serves as the reference for the piecewise and file tests.
 * The file function reports both a missing file and a stopped hash as an empty string. The stop
 * test hashes on the test's own thread while a second thread requests the stop.
 */
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "temp_dir.h"

namespace vidrella {
namespace {

TEST(Sha256, KnownVectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(Sha256::hex(input), digest) << input.size();
}

TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
  std::string bytes;
  // The cast keeps the low byte, so i = 37 gives 259, stored as 3. The varied bytes make a swapped
  // or dropped piece show up in the digest.
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
  // The cuts surround the block edges. Padding needs 9 bytes, so 55 is the longest tail that still
  // fits one 64-byte block and 56 needs a second; 63, 64 and 65 leave the buffer almost full,
  // exactly full and one byte over.
  for (std::size_t cut : {1u, 55u, 56u, 63u, 64u, 65u, 999u}) {
    Sha256 sha;
    sha.update(std::string_view(bytes).substr(0, cut));
    sha.update(std::string_view(bytes).substr(cut));
    EXPECT_EQ(sha.hexDigest(), Sha256::hex(bytes)) << cut;
  }
}

TEST(Sha256, OfFile) {
  testing::TempDir dir;
  const std::string path = dir.write("a.bin", "abc");
  EXPECT_EQ(sha256OfFile(path), Sha256::hex("abc"));
  // An empty result can't be mistaken for an empty file, whose digest is the 64-character first
  // vector above.
  EXPECT_EQ(sha256OfFile(dir.file("missing.bin")), "");
}

TEST(Sha256, StopEndsTheHashOfALargeFileEarly) {
  testing::TempDir dir;
  const std::string path = dir.write("large.mp4", "");
  std::filesystem::resize_file(path, std::uintmax_t{16} << 30);  // sparse: no disk space, minutes of hashing
  std::stop_source stop;
  // Declared after the stop source it captures, so the thread is joined before that source is
  // destroyed.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(sha256OfFile(path, stop.get_token()), "");
  // The limit is loose so that a slow machine still passes.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::minutes(2));
}

}  // namespace
}  // namespace vidrella
