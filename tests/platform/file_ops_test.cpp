/*
 * Exercises file operations against the real file system: pattern matching, listing, the
 * open-for-writing probe, renaming, moving, copying, deleting and the path checks. Tests that
 * touch the disk work in temporary folders or under /dev/shm, and the probe tests outside Windows
 * start a second process that holds the file open. The move and copy checks run once inside one
 * file system and once across two, and skip the second round where no other device is found.
 * Failing operations are checked for what they leave behind as well as for their result.
 */
#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "temp_dir.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vidrella::platform {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

#ifndef _WIN32
// A second process running a shell command with the file as $0; starts once the shell reports "ready".
class ShellProcess {
 public:
  // Forks the shell with its standard output on a pipe and blocks until it reports, so the file is
  // already held when the constructor returns for the two hold scripts below. If the pipe or the
  // fork fails, pid_ stays -1 and end() has nothing to do.
  ShellProcess(const std::string& script, const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
#ifdef __linux__
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that crashed
#endif
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl("/bin/sh", "sh", "-c", script.c_str(), path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Six bytes hold "ready" and the newline that echo adds; the text is not used as a string, so
    // it needs no terminator.
    char ready[6] = {};
    // The parent's copy of the write end is closed by now, so a shell that dies early ends this
    // read with end of file instead of leaving it blocked.
    [[maybe_unused]] ssize_t n = ::read(fds[0], ready, sizeof ready);
    ::close(fds[0]);
  }
  ~ShellProcess() {
    end();
  }
  // Waiting after the kill matters: once waitpid returns, the process is gone and its descriptors
  // are closed, so a probe made right after end() cannot still see the file held.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Makes a second call harmless: the destructor after an explicit end() must not signal a
    // process number the system may have given to someone else.
    pid_ = -1;
  }

 private:
  // Positive only while there is a child to kill and reap.
  pid_t pid_ = -1;
};

// Appending opens the file for writing without truncating it. The second exec turns the shell
// itself into sleep, so descriptor 3 belongs to the very process that end() kills, and no
// grandchild keeps it open.
constexpr const char* kHoldForWriting = "exec 3>>\"$0\"; echo ready; exec sleep 60";
// The same holder with a read-only descriptor, for showing that readers do not count.
constexpr const char* kHoldForReading = "exec 3<\"$0\"; echo ready; exec sleep 60";
#endif

// Keeps the order of the paths, because the listing tests compare order as well as content.
std::vector<std::string> relativeTo(const TempDir& dir, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(dir.relative(p));
  return out;
}

// "?" stands for one character, not one byte: it matches the three-byte "频" position's neighbour
// "1" but not "12". "*" may match nothing, as ".mp4" and "abc" show, and the pattern must cover
// the whole name, so "a.mp4.part" fails.
TEST(MatchesPattern, WildcardsWithAsciiCaseIgnored) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"a.mp4", "*.mp4", true},         {"A.MP4", "*.mp4", true},
      {"视频.Mp4", "*.mp4", true},      {"a.mp4.part", "*.mp4", false},
      {"a.mp", "*.mp4", false},         {".mp4", "*.mp4", true},
      {"视频1.jpg", "视频?.jpg", true}, {"视频12.jpg", "视频?.jpg", false},
      {"abc", "a*b*c", true},           {"abxc", "a*b*c", true},
      {"acb", "a*b*c", false},          {"anything", "*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

// Checks order as well as selection: a folder's own files come before its subfolders, so
// "alpha/y.mp4" precedes "alpha/Deep/x.mp4", and case is ignored in sorting. Plain byte order
// would put "Zed" before "alpha".
TEST(ListFiles, FilesByNameThenEachSubfolderTreeInTurn) {
  TempDir dir;
  dir.write("b.mp4", "");
  dir.write("A.MP4", "");
  dir.write("c.txt", "");
  dir.write("Zed/1.mp4", "");
  dir.write("alpha/Deep/x.mp4", "");
  dir.write("alpha/y.mp4", "");
  dir.write("alpha/deep2/z.mp4", "");
  fs::create_directories(files::toFsPath(dir.file("folder.mp4")));  // a folder is never listed as a file

  EXPECT_EQ(relativeTo(dir, listFiles(dir.path(), "*.mp4", true)),
            (std::vector<std::string>{"A.MP4", "b.mp4", "alpha/y.mp4", "alpha/Deep/x.mp4",
                                      "alpha/deep2/z.mp4", "Zed/1.mp4"}));
  // A trailing slash on the folder must not change the result, and without recursion the
  // subfolders contribute nothing.
  EXPECT_EQ(relativeTo(dir, listFiles(dir.path() + "/", "*.mp4", false)),
            (std::vector<std::string>{"A.MP4", "b.mp4"}));
  // Alternatives separated by "|" are listed one pattern after another, not merged by name:
  // "c.txt" comes first because "*.txt" does.
  EXPECT_EQ(relativeTo(dir, listFiles(dir.path(), "*.txt|*.mp4", false)),
            (std::vector<std::string>{"c.txt", "A.MP4", "b.mp4"}));
}

TEST(ListFiles, EmptyMissingAndUnreadableFoldersListNothing) {
  TempDir dir;
  EXPECT_TRUE(listFiles("", "*", true).empty());
  EXPECT_TRUE(listFiles(dir.file("missing"), "*", true).empty());
  std::string file = dir.write("f.mp4", "");
  // A path that names a file instead of a folder also gives an empty list, not an error.
  EXPECT_TRUE(listFiles(file, "*", true).empty());
}

#ifndef _WIN32
// "top/loop" points back at "top", so following links blindly would list "a.mp4" again at each
// depth. Files behind "top/other" are reported under the link's path, not under the folder it
// leads to.
TEST(ListFiles, FollowsLinkedFoldersButNeverRoundALoop) {
  TempDir dir;
  TempDir elsewhere;
  elsewhere.write("linked.mp4", "");
  dir.write("top/a.mp4", "");
  fs::create_directory_symlink(files::toFsPath(elsewhere.path()), files::toFsPath(dir.file("top/other")));
  fs::create_directory_symlink(files::toFsPath(dir.file("top")), files::toFsPath(dir.file("top/loop")));

  EXPECT_EQ(relativeTo(dir, listFiles(dir.file("top"), "*.mp4", true)),
            (std::vector<std::string>{"top/a.mp4", "top/other/linked.mp4"}));
}

// Checks the public probe and the process search in detail side by side, since both must give the
// same answer for a reader, for a writer and after the writer has ended.
TEST(IsOpenForWriting, TrueOnlyWhileAnotherProcessWrites) {
  TempDir dir;
  std::string video = dir.write("v.mp4", "data");
  EXPECT_FALSE(isOpenForWriting(video));
  EXPECT_FALSE(isOpenForWriting(dir.file("missing.mp4")));
  {
    // The inner scope ends the reader before the writer starts, so each answer concerns one
    // holder.
    ShellProcess reader(kHoldForReading, video);
    EXPECT_FALSE(isOpenForWriting(video));
    EXPECT_FALSE(detail::anyProcessHasOpenForWriting(video));
  }
  ShellProcess writer(kHoldForWriting, video);
  EXPECT_TRUE(isOpenForWriting(video));
  EXPECT_TRUE(detail::anyProcessHasOpenForWriting(video));
  // Ended explicitly rather than by the destructor, because the last two checks need the writer
  // gone.
  writer.end();
  EXPECT_FALSE(isOpenForWriting(video));
  EXPECT_FALSE(detail::anyProcessHasOpenForWriting(video));
}

TEST(IsOpenForWriting, WorksOnAMemoryFileSystemToo) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // The process number keeps test programs running at the same time from sharing the file.
  std::string path = "/dev/shm/vidrella-probe-" + std::to_string(::getpid()) + ".mp4";
  ASSERT_TRUE(files::writeFileAtomically(path, "x"));
  EXPECT_FALSE(isOpenForWriting(path));
  {
    // Scoped so that the writer is gone before the file is removed.
    ShellProcess writer(kHoldForWriting, path);
    EXPECT_TRUE(isOpenForWriting(path));
  }
  ::unlink(path.c_str());
}

// Probing takes a lease for an instant; a writer opening the file in that instant must not end this
// program with the lease-break signal.
TEST(IsOpenForWriting, SurvivesWritersOpeningTheFileWhileProbing) {
  TempDir dir;
  std::string video = dir.write("busy.mp4", "");
  // "ready" comes before the first open here, and ":" is built into the shell, so the loop opens
  // and closes the file in quick succession without starting further processes.
  ShellProcess writer("echo ready; while :; do : >>\"$0\"; done", video);
  int busy = 0;
  // Many probes are needed because the collision depends on timing. Reaching the lines after the
  // loop is itself the main result: an unhandled signal would have ended the program.
  for (int i = 0; i < 20000; ++i) busy += isOpenForWriting(video) ? 1 : 0;
  writer.end();
  EXPECT_FALSE(isOpenForWriting(video));
  // Only recorded, not checked: how many probes meet an open writer differs from run to run.
  RecordProperty("probes_seeing_writer", busy);
}
#endif

#ifdef _WIN32
// What cannot be opened for writing with no sharing cannot be deleted or moved after publishing either.
TEST(IsOpenForWriting, WindowsSkipsFilesHeldForReadingAndReadOnlyFiles) {
  TempDir dir;
  std::string video = dir.write("v.mp4", "data");
  EXPECT_FALSE(isOpenForWriting(video));
  // This reader permits all sharing, so the probe's answer comes from its own demand to have the
  // file alone.
  HANDLE reader = CreateFileW(files::toFsPath(video).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(isOpenForWriting(video));
  CloseHandle(reader);
  EXPECT_FALSE(isOpenForWriting(video));

  // On Windows, taking away the write permissions sets the file's read-only attribute.
  fs::permissions(files::toFsPath(video),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(isOpenForWriting(video));
  // Writing is allowed again so that the attribute does not hinder the removal of the file
  // afterwards.
  fs::permissions(files::toFsPath(video), fs::perms::owner_write, fs::perm_options::add);
}
#endif

// Each refused rename must leave both sides as they were: a taken name keeps both contents, and a
// missing target folder is not created on the way.
TEST(RenameFile, NeverReplacesAndNeverCreatesFolders) {
  TempDir dir;
  std::string a = dir.write("a.mp4", "A");
  std::string b = dir.write("b.mp4", "B");
  EXPECT_FALSE(renameFile(a, b));
  EXPECT_EQ(dir.read("a.mp4"), "A");
  EXPECT_EQ(dir.read("b.mp4"), "B");
  EXPECT_FALSE(renameFile(a, dir.file("new/a.mp4")));
  EXPECT_FALSE(dir.exists("new"));
  EXPECT_TRUE(renameFile(a, dir.file("c.mp4")));
  EXPECT_FALSE(dir.exists("a.mp4"));
  EXPECT_EQ(dir.read("c.mp4"), "A");
  EXPECT_FALSE(renameFile(dir.file("gone.mp4"), dir.file("d.mp4")));
}

// The same checks within one file system and, where /dev/shm is another one, across file systems.
class MoveAndCopy : public ::testing::TestWithParam<bool> {
 protected:
  // Without the parameter, source and target are the same folder, so the tests must use different
  // names on the two sides.
  void SetUp() override {
    if (!GetParam()) {
      target_ = source_.path();
      return;
    }
#ifdef _WIN32
    GTEST_SKIP() << "no second file system";
#else
    struct stat a {
    }, b{};
    // Different device numbers are what prove that a plain rename cannot do the move; equal ones
    // would only repeat the first round.
    if (::stat("/dev/shm", &b) != 0 || ::stat(source_.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
      GTEST_SKIP() << "no second file system";
    // Set only after the checks above: a skipped test still runs TearDown, which then finds an
    // empty name and removes nothing.
    target_ = "/dev/shm/vidrella-move-" + std::to_string(::getpid());
    fs::create_directory(target_);
#endif
  }
  void TearDown() override {
    // Only the folder made by SetUp is removed here; in the other round target_ is the temporary
    // folder, which source_ owns.
    if (GetParam() && !target_.empty()) fs::remove_all(target_);
  }
  std::string target(const std::string& name) const {
    return target_ + "/" + name;
  }
  // Counts whatever lies directly in the folder, so a leftover under an unexpected temporary name
  // is noticed too.
  std::size_t entriesInTarget() const {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(target_)) ++n;
    return n;
  }

  TempDir source_;
  std::string target_;
};

TEST_P(MoveAndCopy, MoveTakesTheFileAndKeepsBothWhenTheNameIsTaken) {
  std::string video = source_.write("v.mp4", "video bytes");
  files::writeFileAtomically(target("taken.mp4"), "other");
  // Compared with itself later rather than with a fixed number, because in the round within one
  // file system the source video is counted as well.
  std::size_t before = entriesInTarget();

  EXPECT_FALSE(moveFile(video, target("taken.mp4")));
  EXPECT_FALSE(moveFile(video, target("missing/v.mp4")));
  EXPECT_EQ(source_.read("v.mp4"), "video bytes");
  EXPECT_EQ(files::readFile(target("taken.mp4")).value(), "other");
  EXPECT_EQ(entriesInTarget(), before);  // no partial copy left behind

  EXPECT_TRUE(moveFile(video, target("moved.mp4")));
  EXPECT_FALSE(source_.exists("v.mp4"));
  EXPECT_EQ(files::readFile(target("moved.mp4")).value(), "video bytes");
  // The source has been moved away, so a second move has nothing to take.
  EXPECT_FALSE(moveFile(video, target("again.mp4")));
}

TEST_P(MoveAndCopy, CopyFailsWhenTheTargetExists) {
  std::string picture = source_.write("p.jpg", "picture");
  files::writeFileAtomically(target("taken.jpg"), "kept");
  EXPECT_FALSE(copyFile(picture, target("taken.jpg")));
  EXPECT_EQ(files::readFile(target("taken.jpg")).value(), "kept");
  EXPECT_FALSE(copyFile(source_.file("none.jpg"), target("x.jpg")));
  EXPECT_TRUE(copyFile(picture, target("copy.jpg")));
  EXPECT_EQ(files::readFile(target("copy.jpg")).value(), "picture");
  EXPECT_EQ(source_.read("p.jpg"), "picture");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, MoveAndCopy, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "AcrossFileSystems" : "SameFileSystem";
                         });

#ifdef __linux__
// Makes the folder refuse removals of its files: the immutable flag for the superuser, whom permissions
// do not bind, read-only permissions for anyone else.
bool lockFolder(const std::string& folder, bool lock) {
  if (::geteuid() != 0) {
    // Removing a file needs write permission on its folder; read and search permission stay, so
    // the file inside can still be opened and copied.
    fs::permissions(files::toFsPath(folder),
                    lock ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
    return true;
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes and the folder's
  // others survive.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = lock ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  // Skipped when the flags could not be read, since writing back the initial zero would clear
  // them.
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

// With the folder locked, the bytes can be copied but the source cannot be removed. The move must
// then report failure and take its finished copy away again, or the video would exist twice.
TEST(MoveFile, CrossFileSystemFailureKeepsTheSourceAndLeavesNoCopy) {
  TempDir source;
  struct stat a {
  }, b{};
  if (::stat("/dev/shm", &b) != 0 || ::stat(source.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  std::string video = source.write("locked/v.mp4", "bytes");
  if (!lockFolder(source.file("locked"), true)) GTEST_SKIP() << "cannot lock a folder here";
  std::string target = "/dev/shm/vidrella-locked-" + std::to_string(::getpid()) + ".mp4";
  bool moved = moveFile(video, target);
  bool copyLeft = fs::exists(target);
  // Unlocked once the results are taken and before the temporary folder goes out of scope, which
  // could not be emptied while locked.
  lockFolder(source.file("locked"), false);
  EXPECT_FALSE(moved);
  EXPECT_FALSE(copyLeft);
  EXPECT_EQ(source.read("locked/v.mp4"), "bytes");
}
#endif

TEST(DeleteFile, DeletesFilesButNeverFolders) {
  TempDir dir;
  std::string file = dir.write("v.mp4", "");
  fs::create_directory(files::toFsPath(dir.file("folder")));
  EXPECT_TRUE(deleteFile(file));
  EXPECT_FALSE(dir.exists("v.mp4"));
  // Deleting what is already gone counts as a failure, not as success.
  EXPECT_FALSE(deleteFile(file));
  EXPECT_FALSE(deleteFile(dir.file("folder")));
  EXPECT_TRUE(dir.exists("folder"));
}

// The rules differ by platform: Windows needs a drive letter, takes either slash and refuses
// network paths and "?", while elsewhere a leading "/" and a non-empty last part are enough.
TEST(IsValidTargetPath, NeedsAnAbsolutePathWithAFileName) {
#ifdef _WIN32
  EXPECT_TRUE(isValidTargetPath("d:\\视频\\a.mp4"));
  EXPECT_TRUE(isValidTargetPath("C:/v/a.mp4"));
  EXPECT_FALSE(isValidTargetPath("\\\\server\\share\\a.mp4"));
  EXPECT_FALSE(isValidTargetPath("C:\\v\\a?.mp4"));
  EXPECT_FALSE(isValidTargetPath("C:\\v\\"));
#else
  EXPECT_TRUE(isValidTargetPath("/视频/a.mp4"));
  EXPECT_TRUE(isValidTargetPath("/v/a?:*.mp4"));  // any byte but "/" may name a file here
  EXPECT_FALSE(isValidTargetPath("v/a.mp4"));
  EXPECT_FALSE(isValidTargetPath("/v/"));
  EXPECT_FALSE(isValidTargetPath(""));
#endif
}

// Bytes that do not form valid UTF-8 are shown as a backslash, "x" and two uppercase hex digits,
// while the ASCII around them stays readable: the single byte E9 in the second case becomes four
// characters.
TEST(PathText, OnlyValidUtf8IsTextAndOtherBytesAreShownEscaped) {
  struct Case {
    std::string path;
    bool text;
    std::string shown;
  };
  for (const Case& c : {
           Case{"/视频/灰鹭 🎬.mp4", true, "/视频/灰鹭 🎬.mp4"},
           Case{"/m/caf\xE9.mp4", false, "/m/caf\\xE9.mp4"},                       // Latin-1
           Case{"/m/\xC4\xE3\xBA\xC3.mp4", false, "/m/\\xC4\\xE3\\xBA\\xC3.mp4"},  // GBK 你好
           Case{"/m/\xC0\xAF.mp4", false, "/m/\\xC0\\xAF.mp4"},                    // overlong "/"
           Case{"/m/\xED\xA0\x80.mp4", false, "/m/\\xED\\xA0\\x80.mp4"},           // a surrogate
           Case{"/m/\xF4\x90\x80\x80", false, "/m/\\xF4\\x90\\x80\\x80"},          // above U+10FFFF
           Case{"/m/a\xE7\x81", false, "/m/a\\xE7\\x81"},                          // cut short
       }) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(isPathText(c.path), c.text);
    EXPECT_EQ(shownPath(c.path), c.shown);
  }
}

}  // namespace
}  // namespace vidrella::platform
