#include "common/file_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

namespace vidrella::files {
namespace {

TEST(EnsureDirectory, CreatesEveryMissingFolderAndReportsExistingOnes) {
  testing::TempDir dir;
  std::string deep = dir.file("数据/a b/list");
  EXPECT_TRUE(ensureDirectory(deep));
  EXPECT_TRUE(isDirectory(deep));
  EXPECT_TRUE(ensureDirectory(deep));  // already there
  EXPECT_FALSE(ensureDirectory("ab"));
  std::string file = dir.write("plain.txt", "x");
  EXPECT_FALSE(isDirectory(file));
  EXPECT_FALSE(ensureDirectory(file + "/below"));
  EXPECT_FALSE(isDirectory(""));
}

TEST(WriteFileAtomically, ReplacesContentAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  std::string path = dir.file("f.json");
  ASSERT_TRUE(writeFileAtomically(path, "old"));
  ASSERT_TRUE(writeFileAtomically(path, "new content"));
  EXPECT_EQ(readFile(path).value(), "new content");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(toFsPath(dir.path()))) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomically, FailureKeepsTheOldFile) {
  testing::TempDir dir;
  std::string path = dir.write("keep.txt", "old");
  EXPECT_FALSE(writeFileAtomically(dir.file("missing-folder/keep.txt"), "x"));
  EXPECT_FALSE(writeFileAtomically(dir.path(), "x"));  // a folder is not replaced
  EXPECT_EQ(readFile(path).value(), "old");
  EXPECT_FALSE(readFile(dir.file("nothing")).has_value());
}

TEST(JoinPath, NeverDoublesTheSeparator) {
  EXPECT_EQ(joinPath("/a/", "/b"), "/a/b");
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  EXPECT_EQ(joinPath("/a", "b"), std::string("/a") + separator + "b");
}

}  // namespace
}  // namespace vidrella::files
