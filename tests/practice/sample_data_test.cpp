/*
 * Runs createSampleAccounts in throwaway directories and checks what it leaves on disk: an account
 * file under data/list and a material folder of videos with covers for each of two ids. It also
 * checks the boolean result, which is true when the accounts were created and false when an
 * account file was already there.
 */
#include "practice/sample_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_util.h"
#include "temp_dir.h"

namespace vidrella::practice {
namespace {

TEST(SampleAccounts, CreatesTwoAccountsWithMaterialOnAFreshMachine) {
  testing::TempDir run;
  ASSERT_TRUE(createSampleAccounts(run.path()));
  for (const std::string id : {"100", "101"}) {
    const std::string folder =
        files::joinPath(files::joinPath(files::joinPath(run.path(), "practice"), "material"), "sample-" + id);
    // The file is compared as one string, so member order, spacing and the exact form of the
    // folder path all count.
    const std::string expected =
        R"({"昵称":"自动获取","素材目录":")" + folder + R"(","缓存id":")" + id + "\"}";
    EXPECT_EQ(run.read("data/list/" + id + ".json"), expected);

    int videos = 0;
    for (const auto& entry : std::filesystem::directory_iterator(files::toFsPath(folder))) {
      if (entry.path().extension() != ".mp4") continue;
      ++videos;
      auto cover = entry.path();
      cover.replace_extension(".jpg");
      ASSERT_TRUE(std::filesystem::exists(cover)) << cover;
      const auto video = files::readFile(files::fromFsPath(entry.path())).value_or("");
      // An MP4 file begins with a four-byte box size, so the type "ftyp" is read from offset 4.
      EXPECT_EQ(video.substr(4, 4), "ftyp");
      const auto jpeg = files::readFile(files::fromFsPath(cover)).value_or("");
      EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
      EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xff\xd9");
    }
    EXPECT_EQ(videos, 3);
  }
}

TEST(SampleAccounts, LeavesExistingAccountsAlone) {
  testing::TempDir run;
  // 105 is not one of the ids the function creates, so an existing account with another id is
  // enough to hold it back.
  run.write("data/list/105.json", R"({"昵称":"x"})");
  EXPECT_FALSE(createSampleAccounts(run.path()));
  EXPECT_FALSE(run.exists("data/list/100.json"));
  EXPECT_FALSE(run.exists("practice/material"));

  testing::TempDir fresh;
  ASSERT_TRUE(createSampleAccounts(fresh.path()));
  EXPECT_FALSE(createSampleAccounts(fresh.path()));  // the second start finds the accounts
}

}  // namespace
}  // namespace vidrella::practice
