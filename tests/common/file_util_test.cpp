/*
 * Tests the file helpers on real files in temporary folders: creating folders, replacing files
 * atomically, reading with a size limit, following links, clearing leftover temporary files and
 * joining paths. Failures are expected as return values, and for `readRegularFile` also as a
 * reason in an output argument. Tests that need FIFOs, `fork` or symbolic links are built only
 * outside Windows.
 */
#include "common/file_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vidrella::files {
namespace {

TEST(EnsureDirectory, CreatesEveryMissingFolderAndReportsExistingOnes) {
  testing::TempDir dir;
  std::string deep = dir.file("数据/a b/list");
  EXPECT_TRUE(ensureDirectory(deep));
  EXPECT_TRUE(isDirectory(deep));
  EXPECT_TRUE(ensureDirectory(deep));  // already there
  // A path of two characters is refused, whereas one that already exists counts as success.
  EXPECT_FALSE(ensureDirectory("ab"));
  std::string file = dir.write("plain.txt", "x");
  EXPECT_FALSE(isDirectory(file));
  // A regular file stands where a parent folder would be needed.
  EXPECT_FALSE(ensureDirectory(file + "/below"));
  EXPECT_FALSE(isDirectory(""));
}

TEST(EnsureDirectory, CountsCharactersNotBytes) {
  testing::TempDir dir;
  std::filesystem::path before = std::filesystem::current_path();
  // The names must be relative, since a temporary folder in front would make any path long enough.
  // The working folder belongs to the whole process, so it is put back before the checks.
  std::filesystem::current_path(toFsPath(dir.path()));
  bool twoCharacters = ensureDirectory("目录");  // six bytes, two characters
  bool threeCharacters = ensureDirectory("新目录");
  std::filesystem::current_path(before);
  EXPECT_FALSE(twoCharacters);
  EXPECT_FALSE(dir.exists("目录"));
  EXPECT_TRUE(threeCharacters);
  EXPECT_TRUE(isDirectory(dir.file("新目录")));
}

TEST(WriteFileAtomically, ReplacesContentAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  std::string path = dir.file("f.json");
  ASSERT_TRUE(writeFileAtomically(path, "old"));
  ASSERT_TRUE(writeFileAtomically(path, "new content"));
  EXPECT_EQ(readFile(path).value(), "new content");
  int entries = 0;
  // The folder started empty, so one entry means that both writes cleaned up after themselves.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(toFsPath(dir.path()))) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomically, FailureKeepsTheOldFile) {
  testing::TempDir dir;
  std::string path = dir.write("keep.txt", "old");
  // The parent folder is missing, and a write doesn't create it.
  EXPECT_FALSE(writeFileAtomically(dir.file("missing-folder/keep.txt"), "x"));
  EXPECT_FALSE(writeFileAtomically(dir.path(), "x"));  // a folder is not replaced
  EXPECT_EQ(readFile(path).value(), "old");
  EXPECT_FALSE(readFile(dir.file("nothing")).has_value());
}

TEST(ReadRegularFile, ReadsOnlyRegularFilesWithinTheLimit) {
  testing::TempDir dir;
  std::string path = dir.write("a.txt", "12345");
  // Starts with a value that success must overwrite, so the later check for `None` proves that it
  // was set.
  ReadProblem problem = ReadProblem::Unreadable;
  EXPECT_EQ(readRegularFile(path, 5, &problem).value(), "12345");
  EXPECT_EQ(problem, ReadProblem::None);
  // The limit is inclusive: five bytes pass with a limit of 5 and are refused with 4, not cut
  // short.
  EXPECT_FALSE(readRegularFile(path, 4, &problem).has_value());
  EXPECT_EQ(problem, ReadProblem::TooLarge);
  EXPECT_FALSE(readRegularFile(dir.file("none"), 5, &problem).has_value());
  EXPECT_EQ(problem, ReadProblem::Missing);
  EXPECT_FALSE(readRegularFile(dir.path(), 5, &problem).has_value());
  EXPECT_EQ(problem, ReadProblem::NotRegular);
}

#ifndef _WIN32
// A FIFO with no writer would block an ordinary open for ever.
TEST(ReadRegularFile, AFifoIsRefusedWithoutBlocking) {
  testing::TempDir dir;
  std::string fifo = dir.file("setsoft.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Starts as `None`, so `NotRegular` can only come from the call.
  ReadProblem problem = ReadProblem::None;
  EXPECT_FALSE(readRegularFile(fifo, 100, &problem).has_value());
  EXPECT_EQ(problem, ReadProblem::NotRegular);
  EXPECT_FALSE(readFile(fifo).has_value());
}

TEST(WriteTarget, FollowsRelativeAndAbsoluteLinks) {
  testing::TempDir dir;
  std::string real = dir.write("real/setsoft.ini", "x");
  std::string relative = dir.file("relative.ini");
  std::string absolute = dir.file("absolute.ini");
  // A relative target is resolved from the folder that holds the link, not from the working
  // folder.
  std::filesystem::create_symlink("real/setsoft.ini", toFsPath(relative));
  std::filesystem::create_symlink(toFsPath(relative), toFsPath(absolute));  // a link to a link
  // The chain runs from absolute.ini through relative.ini to real/setsoft.ini. Both sides are made
  // canonical because the temporary folder's own path may contain links.
  EXPECT_EQ(std::filesystem::canonical(toFsPath(writeTarget(absolute))), std::filesystem::canonical(real));
  EXPECT_EQ(writeTarget(real), real);
}

// A process id that ran and ended: the child is reaped, so the id names no process for a while.
long endedProcessId() {
  pid_t child = ::fork();
  // `_exit` ends the child without running the exit handlers or flushing the output buffers it
  // copied from the test process.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A leftover is named after its file, followed by `.tmp-`, the writer's process id, a dash and a
// number. It may go only when that process has ended, since a live one may still be writing.
TEST(RemoveStaleTemporaryFiles, RemovesThoseOfEndedProcessesOnly) {
  testing::TempDir dir;
  const std::string dead = std::to_string(endedProcessId());
  const std::string alive = std::to_string(::getpid());
  dir.write("setsoft.ini.tmp-" + dead + "-0", "half");
  dir.write("setsoft.ini.tmp-" + dead + "-17", "half");
  dir.write("100.json.tmp-" + dead + "-3", "half");
  dir.write("setsoft.ini.tmp-" + alive + "-4", "being written");
  // Near misses that must survive: no suffix at all, a process id that isn't a number, no final
  // number, an empty final number, and no file name before the suffix.
  const std::vector<std::string> kept = {"setsoft.ini", "notes.tmp-x-1", "a.tmp-" + dead,
                                         "b.tmp-" + dead + "-", ".tmp-" + dead + "-1"};
  for (const auto& name : kept) dir.write(name, "keep");

  // The three are those ending in 0, 17 and 3 with the ended process's id; the one with this
  // test's own id stays.
  EXPECT_EQ(removeStaleTemporaryFiles(dir.path()), 3);
  EXPECT_FALSE(dir.exists("setsoft.ini.tmp-" + dead + "-0"));
  EXPECT_FALSE(dir.exists("100.json.tmp-" + dead + "-3"));
  EXPECT_TRUE(dir.exists("setsoft.ini.tmp-" + alive + "-4"));
  for (const auto& name : kept) EXPECT_TRUE(dir.exists(name)) << name;
  // A missing folder counts as nothing to remove, not as an error.
  EXPECT_EQ(removeStaleTemporaryFiles(dir.file("missing")), 0);
}
#endif

TEST(JoinPath, NeverDoublesTheSeparator) {
  EXPECT_EQ(joinPath("/a/", "/b"), "/a/b");
  // On Windows the preferred separator is a wide character, so it is narrowed before it joins a
  // `std::string`.
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  EXPECT_EQ(joinPath("/a", "b"), std::string("/a") + separator + "b");
}

}  // namespace
}  // namespace vidrella::files
