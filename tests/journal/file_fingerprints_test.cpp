#include "journal/file_fingerprints.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vidrella::journal
