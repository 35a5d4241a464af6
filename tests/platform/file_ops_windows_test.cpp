// The Windows behaviours of the file operations: what counts as in use, read-only files, and paths with
// Chinese characters and backslashes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_util.h"
#include "platform/file_ops.h"
#include "temp_dir.h"

namespace vidrella::platform {
namespace {
using testing::TempDir;

// A second handle on the file, as another program holding it open has.
class OpenHandle {
 public:
  // The sharing flags state what other handles may do while this one is open; zero shuts out every
  // other open. A failed open is kept as an invalid handle, so tests check open() before relying
  // on it.
  OpenHandle(const std::string& path, DWORD access, DWORD sharing)
      : handle_(CreateFileW(files::toFsPath(path).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
// failed but goes on.
void makeReadOnly(const std::string& path) {
  ASSERT_TRUE(SetFileAttributesW(files::toFsPath(path).c_str(), FILE_ATTRIBUTE_READONLY));
}

TEST(IsOpenForWritingOnWindows, AnyOtherHandleMakesTheFileInUse) {
  struct Case {
    const char* what;
    DWORD access;
    DWORD sharing;
  };
  // The cases differ in access and sharing, from a handle that shares everything to one that
  // shares nothing, and each must give the same answer.
  const Case cases[] = {
      {"a writer that shares reading (a copy still running)", GENERIC_WRITE, FILE_SHARE_READ},
      {"a reader that shares everything (a player)", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {"a reader that shares nothing", GENERIC_READ, 0},
  };
  TempDir dir;
  std::string video = dir.write("素材\\视频 1.mp4", "bytes");
  EXPECT_FALSE(isOpenForWriting(video));
  for (const auto& c : cases) {
    {
      OpenHandle other(video, c.access, c.sharing);
      ASSERT_TRUE(other.open()) << c.what;
      EXPECT_TRUE(isOpenForWriting(video)) << c.what;
    }
    // The block above has closed the handle, so the file must count as free again before the next
    // case starts.
    EXPECT_FALSE(isOpenForWriting(video)) << c.what << ", closed again";
  }
  // Probing opens the file for writing, so this makes sure that its content was not touched.
  EXPECT_EQ(dir.read("素材\\视频 1.mp4"), "bytes");
  // A missing file is not in use.
  EXPECT_FALSE(isOpenForWriting(dir.file("素材\\missing.mp4")));
}

TEST(IsOpenForWritingOnWindows, ReadOnlyFileIsInUseAndIsNotDeleted) {
  TempDir dir;
  std::string video = dir.write("v.mp4", "bytes");
  makeReadOnly(video);
  EXPECT_TRUE(isOpenForWriting(video));
  EXPECT_FALSE(deleteFile(video));
  EXPECT_EQ(dir.read("v.mp4"), "bytes");
  SetFileAttributesW(files::toFsPath(video).c_str(), FILE_ATTRIBUTE_NORMAL);  // lets the folder go
}

TEST(MoveFileOnWindows, NeverOverwritesWithChineseNamesAndBackslashes) {
  TempDir dir;
  std::string from = dir.write("来源\\标题.mp4", "new");
  std::string taken = dir.write("已发布\\标题.mp4", "old");
  // A read-only target is a separate case: it must neither be replaced nor lose its content.
  std::string readOnlyTaken = dir.write("已发布\\只读.mp4", "kept");
  makeReadOnly(readOnlyTaken);

  // Moving, renaming and copying must all refuse the taken name; the reads below show that none of
  // them changed a file.
  EXPECT_FALSE(moveFile(from, taken));
  EXPECT_FALSE(renameFile(from, taken));
  EXPECT_FALSE(copyFile(from, taken));
  EXPECT_FALSE(moveFile(from, readOnlyTaken));
  EXPECT_EQ(dir.read("来源\\标题.mp4"), "new");
  EXPECT_EQ(dir.read("已发布\\标题.mp4"), "old");
  EXPECT_EQ(dir.read("已发布\\只读.mp4"), "kept");

  // The separator is added by the helper, so the target is built as a folder text plus a bare file
  // name.
  std::string target = withTrailingSeparator(dir.file("已发布")) + "新标题.mp4";
  EXPECT_TRUE(moveFile(from, target));
  EXPECT_EQ(dir.read("已发布\\新标题.mp4"), "new");
  EXPECT_FALSE(fileExists(from));
  SetFileAttributesW(files::toFsPath(readOnlyTaken).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ListFilesOnWindows, ChineseNamesAndEitherSeparatorInTheFolderText) {
  TempDir dir;
  dir.write("素材\\乙.mp4", "");
  dir.write("素材\\甲.MP4", "");
  dir.write("素材\\子目录\\丙.mp4", "");
  std::string folder = dir.file("素材");
  // 乙 (U+4E59) comes before 甲 (U+7532), which agrees with the order of their code points. The
  // subfolder's file follows the folder's own.
  const std::vector<std::string> expected = {folder + "\\乙.mp4", folder + "\\甲.MP4",
                                             folder + "\\子目录\\丙.mp4"};
  EXPECT_EQ(listFiles(folder, "*.mp4", true), expected);
  EXPECT_EQ(listFiles(folder + "\\", "*.mp4", true), expected);
  // With a forward slash only the number of files is compared, which leaves open the separator
  // used in the returned paths.
  EXPECT_EQ(listFiles(folder + "/", "*.mp4", true).size(), expected.size());
  // Either separator ends a folder part, so in a mixed path the last one of either kind decides.
  EXPECT_EQ(fileNamePart(folder + "/子目录\\丙.mp4"), "丙.mp4");
  EXPECT_EQ(fileNamePart("C:/v/a.mp4"), "a.mp4");
}

}  // namespace
}  // namespace vidrella::platform
