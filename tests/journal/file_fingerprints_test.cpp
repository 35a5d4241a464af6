#include "journal/file_fingerprints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "temp_dir.h"

namespace vidrella::journal {
namespace {

TEST(FileFingerprints, AHashCutShortByAStopIsNotRemembered) {
  testing::TempDir dir;
  const std::string path = dir.write("v.mp4", "video");
  FileFingerprints fingerprints;
  std::stop_source stopped;
  stopped.request_stop();
  Fingerprint cut = fingerprints.of(path, stopped.get_token());
  EXPECT_EQ(cut.sha256, "");
  EXPECT_EQ(cut.size, -1);
  Fingerprint whole = fingerprints.of(path);
  EXPECT_EQ(whole.sha256, Sha256::hex("video"));
  EXPECT_EQ(whole.size, 5);
}

// A long run hashes every video it publishes, and each is deleted or moved away after; the files that
// are gone must not pile up, while the ones still there stay remembered.
TEST(FileFingerprints, FilesThatAreGoneAreForgottenAsTheListGrows) {
  testing::TempDir dir;
  FileFingerprints fingerprints;
  std::vector<std::string> kept, published;
  for (std::size_t i = 0; i < FileFingerprints::kFirstLook; ++i) {
    auto& list = i % 2 ? published : kept;
    list.push_back(dir.write("v" + std::to_string(i) + ".mp4", "video " + std::to_string(i)));
    fingerprints.of(list.back());
  }
  EXPECT_EQ(fingerprints.remembered(), FileFingerprints::kFirstLook);
  for (const auto& path : published) std::filesystem::remove(path);
  fingerprints.of(dir.write("new.mp4", "new"));
  EXPECT_EQ(fingerprints.remembered(), kept.size() + 1);
  // Those still there are not read again: changed in place under the same size and time, they still
  // give the remembered hash.
  auto stamp = std::filesystem::last_write_time(kept.front());
  dir.write("v0.mp4", "VIDEO 0");
  std::filesystem::last_write_time(kept.front(), stamp);
  EXPECT_EQ(fingerprints.of(kept.front()).sha256, Sha256::hex("video 0"));
}

}  // namespace
}  // namespace vidrella::journal
