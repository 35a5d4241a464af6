/*
 * Exercises the choice, checking and disposal of video files against real files in a temporary
 * directory, with a form model standing for the window's settings. A typical case writes files,
 * sets the controls, asks for a pick and then compares the returned path, the files left on disk,
 * the status bar text and what was written to the account's status cell. Picks and disposals share
 * the form, so a control changed halfway through a test governs the calls after it. The last cases
 * cover the material folder fallback and the two window handlers that fill folder boxes.
 */
#include "run/material_picker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/file_util.h"
#include "common/text.h"
#include "platform/file_ops.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace vidrella::run {
namespace {
namespace fs = std::filesystem;
namespace mc = material_controls;
using form::ControlKind;
using form::ControlSpec;
using testing::TempDir;

// Builds the smallest set of controls these tests need. Radio buttons that are alternatives share
// a parent, and one in each such group starts checked, so an untouched form means: delete after
// use, choose at random, look into subfolders, use the local cover, and do not check for
// duplicates.
std::vector<ControlSpec> materialDesign() {
  auto control = [](std::string_view name, ControlKind kind, std::string_view parent, bool checked = false) {
    ControlSpec controlSpec;
    controlSpec.name = std::string(name);
    controlSpec.kind = kind;
    controlSpec.parent = std::string(parent);
    controlSpec.designChecked = checked;
    return controlSpec;
  };
  ControlSpec statusBar = control(form::kStatusBar, ControlKind::StatusBar, form::kWindow);
  statusBar.statusPartWidths = {260, 350, 200, -1};
  return {
      control(form::kWindow, ControlKind::Window, ""),
      statusBar,
      control(form::kAccountList, ControlKind::ListView, form::kWindow),
      control(mc::kDefaultFolder, ControlKind::EditBox, "分组框2"),
      control(mc::kDisposeDelete, ControlKind::RadioButton, "分组框7", true),
      control(mc::kDisposeMove, ControlKind::RadioButton, "分组框7"),
      control(mc::kUsedFolder, ControlKind::EditBox, "分组框7"),
      control(mc::kChooseRandom, ControlKind::RadioButton, "上传视频设置", true),
      control("单选框_选择视频_顺序", ControlKind::RadioButton, "上传视频设置"),
      control(mc::kWithSubfolders, ControlKind::CheckBox, "上传视频设置", true),
      control("单选框_本地封面", ControlKind::RadioButton, "封面图选项", true),
      control(mc::kRandomCover, ControlKind::RadioButton, "封面图选项"),
      control(mc::kRandomCoverFolder, ControlKind::EditBox, "封面图选项"),
      control(mc::kCheckDuplicates, ControlKind::CheckBox, "设置"),
  };
}

// Counts the titles asked about; the listed titles are duplicates.
class ListedTitles final : public TitleCheck {
 public:
  explicit ListedTitles(std::set<std::string> duplicates) : duplicates_(std::move(duplicates)) {}
  // The title is recorded before the answer is given, so asked also holds titles that are no
  // duplicates, in the order of the questions. The match is on the whole title: with "重复的标题"
  // listed, "2-重复的标题" is not a duplicate.
  bool isDuplicate(std::string_view title, std::stop_token) override {
    asked.emplace_back(title);
    return duplicates_.count(std::string(title)) > 0;
  }
  std::vector<std::string> asked;

 private:
  std::set<std::string> duplicates_;
};

// Order of declaration matters here: picker_ is built from form_ and titles_, so both must be
// declared before it. Tests change form_ and even assign a new titles_ after construction, and the
// picker works with the changed objects.
class MaterialPickerTest : public ::testing::Test {
 protected:
  MaterialPickerTest() : form_(materialDesign()), picker_(form_, titles_) {}
  void sequential() { form_.setChecked("单选框_选择视频_顺序", true); }
  // Sets the folder along with the mode, because disposal in move mode depends on both; an empty
  // or missing folder is passed on purpose by tests where the move has to fail.
  void moveMode(std::string_view usedFolder) {
    form_.setChecked(mc::kDisposeMove, true);
    form_.setText(mc::kUsedFolder, usedFolder);
  }
  std::string pick(std::string_view sub = "m") { return picker_.pick(dir_.file(sub), {writeStatus_}); }
  // An empty path stays empty, so "no video" can still be told from a path inside the directory.
  std::string relative(const std::string& path) const { return path.empty() ? path : dir_.relative(path); }
  std::string pickRelative(std::string_view sub = "m") { return relative(pick(sub)); }

  TempDir dir_;
  form::FormModel form_;
  ListedTitles titles_{{"重复的标题"}};
  MaterialPicker picker_;
  std::vector<std::string> written;  // what the pick wrote into the account's 状态 cell, in order
  std::string rowStatus;             // the last of them
  // Keeps the whole history as well as the last text, since one pick may pass over several files
  // and write a line for each.
  RowStatusWriter writeStatus_ = [this](std::string_view text) {
    written.emplace_back(text);
    rowStatus = text;
  };
};

// In each folder the files come before its subfolders: m/a/z.mp4 precedes m/a/deep/a.mp4 although
// "deep" sorts before "z". The files are written with b first, so order of creation cannot pass
// for the expected order.
TEST_F(MaterialPickerTest, SequentialChoiceWalksTopFilesThenEachSubfolderTree) {
  sequential();
  dir_.write("m/b/first.mp4", "v");
  dir_.write("m/a/z.mp4", "v");
  dir_.write("m/a/deep/a.mp4", "v");
  dir_.write("m/a/cover.jpg", "");

  std::vector<std::string> order;
  // Disposal in the default delete mode removes the picked file, which is what moves the walk on
  // and ends the loop; without it each pick would find the same first file again.
  for (std::string path; !(path = pick()).empty(); picker_.dispose(path)) order.push_back(relative(path));
  EXPECT_EQ(order, (std::vector<std::string>{"m/a/z.mp4", "m/a/deep/a.mp4", "m/b/first.mp4"}));
  EXPECT_EQ(form_.statusText(mc::kStatusBarPart), "视频素材目录没有视频");
  EXPECT_EQ(rowStatus, "没有视频");

  dir_.write("m/top.mp4", "v");
  dir_.write("m/sub/below.mp4", "v");
  EXPECT_EQ(pickRelative(), "m/top.mp4");
  form_.setChecked(mc::kWithSubfolders, false);
  picker_.dispose(dir_.file("m/top.mp4"));
  EXPECT_EQ(pickRelative(), "");  // the subfolder's video is not wanted now
}

// Nothing is disposed of, so all six files, three in each of two subfolders, stay available to
// every pick. With an even choice, the chance that some file is still unseen after 600 picks is
// about 6 × (5/6)^600, near 10^-47, so a failure points at the choice and not at bad luck.
TEST_F(MaterialPickerTest, RandomChoiceReachesEveryFile) {
  std::set<std::string> all;
  for (int i = 0; i < 6; ++i) all.insert("m/s" + std::to_string(i % 2) + "/v" + std::to_string(i) + ".mp4");
  for (const auto& name : all) dir_.write(name, "v");
  std::set<std::string> seen;
  for (int i = 0; i < 600 && seen.size() < all.size(); ++i) seen.insert(pickRelative());
  EXPECT_EQ(seen, all);
}

TEST_F(MaterialPickerTest, MissingOrEmptyFolderHasNoVideo) {
  for (std::string folder : {dir_.file("none"), std::string()}) {
    // Both texts are cleared for each folder, or the second round could pass on what the first one
    // left behind.
    form_.setStatusText(mc::kStatusBarPart, "");
    rowStatus.clear();
    EXPECT_EQ(picker_.pick(folder, {writeStatus_}), "");
    EXPECT_EQ(form_.statusText(mc::kStatusBarPart), "视频素材目录没有视频");
    EXPECT_EQ(rowStatus, "没有视频");
  }
}

// What the list's 下次发布 asks of a folder: whether a pick would find a video there at all.
TEST_F(MaterialPickerTest, HasVideoSeesWhatAPickWouldConsider) {
  EXPECT_FALSE(picker_.hasVideo(dir_.file("m")));
  EXPECT_FALSE(picker_.hasVideo(""));
  dir_.write("m/cover.jpg", "");
  dir_.write("m/sub/below.mp4", "v");
  EXPECT_TRUE(picker_.hasVideo(dir_.file("m")));
  form_.setChecked(mc::kWithSubfolders, false);
  EXPECT_FALSE(picker_.hasVideo(dir_.file("m")));  // only jpg beside it, the video is below
  // The capital extension counts as a video, and being at the top level it is found with
  // subfolders switched off.
  dir_.write("m/top.MP4", "v");
  EXPECT_TRUE(picker_.hasVideo(dir_.file("m")));
}

#ifndef _WIN32
// A second process has to hold the file open for writing. The shell opens it for appending on
// descriptor 3, reports through the pipe, and then becomes a sleep that inherits the descriptor
// and keeps the file in use until it is killed.
TEST_F(MaterialPickerTest, FileStillBeingWrittenIsNamedAndThePickGoesOnToTheNext) {
  sequential();
  std::string video = dir_.write("m/a-copying.mp4", "partial");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t writer = ::fork();
  // In the child, standard output becomes the pipe's write end before the shell starts. The _exit
  // is reached only if exec fails, and it leaves without running the test program's own exit
  // handlers in the copied process.
  if (writer == 0) {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    ::dup2(fds[1], 1);
    ::execl("/bin/sh", "sh", "-c", "exec 3>>\"$0\"; echo ready; exec sleep 60", video.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The read blocks until the shell reports, which happens only after the video is open, so the
  // pick below cannot run too early. The parent has closed its own write end, so a child that dies
  // first gives a read of 0 and a failed assertion, not a hang.
  char ready[6] = {};
  ASSERT_GT(::read(fds[0], ready, sizeof ready), 0);
  ::close(fds[0]);

  EXPECT_EQ(pick(), "");  // the only video is held open
  EXPECT_EQ(rowStatus, "跳过视频：" + video + "（正被其他程序占用）");
  EXPECT_EQ(form_.statusText(mc::kStatusBarPart), rowStatus);
  std::string next = dir_.write("m/b-ready.mp4", "done");
  EXPECT_EQ(pick(), next);

  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  // Reaping the writer first makes sure its descriptors are closed. The file passed over before
  // then comes first again, ahead of b-ready.mp4: being in use excludes a video only for as long
  // as it lasts.
  EXPECT_EQ(pick(), video);
}
#endif

// The limit counts characters, not bytes: the thirty Chinese characters take 90 bytes in UTF-8 and
// are still allowed. With "尾" added there are 31, so the last one is dropped from the video and
// its cover alike, which keeps the two paired by name.
TEST_F(MaterialPickerTest, OverlongTitleIsShortenedToThirtyCharactersWithItsCover) {
  sequential();
  const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  ASSERT_EQ(text::charCount(thirty), 30u);
  dir_.write("m/" + thirty + "尾.mp4", "video");
  dir_.write("m/" + thirty + "尾.jpg", "cover");

  std::string picked = pick();
  EXPECT_EQ(picked, dir_.file("m/" + thirty + ".mp4"));
  EXPECT_EQ(dir_.read("m/" + thirty + ".mp4"), "video");
  EXPECT_EQ(dir_.read("m/" + thirty + ".jpg"), "cover");
  EXPECT_FALSE(dir_.exists("m/" + thirty + "尾.mp4") || dir_.exists("m/" + thirty + "尾.jpg"));
  EXPECT_EQ(pick(), picked);  // thirty characters are left as they are

  // 32 characters lose their last two, and here there is no cover to rename along with the video.
  const std::string latin = std::string(30, 'a') + "bc";
  dir_.write("n/" + latin + ".mp4", "v");
  EXPECT_EQ(pickRelative("n"), "n/" + std::string(30, 'a') + ".mp4");
}

// Folder and file carry the same 31 characters. Only the last part of the path may be shortened;
// replacing the title wherever it occurs in the path would name a folder that does not exist.
TEST_F(MaterialPickerTest, ShorteningNeverRenamesAFolderNamedLikeTheFile) {
  sequential();
  const std::string title = "这是一个非常长的视频标题它有三十一个字符这是一个非常长的视频标";
  ASSERT_EQ(text::charCount(title), 31u);
  const std::string shortTitle = text::leftChars(title, 30);
  dir_.write("m/" + title + "/" + title + ".mp4", "v");
  EXPECT_EQ(pick(), dir_.file("m/" + title + "/" + shortTitle + ".mp4"));
  EXPECT_EQ(dir_.read("m/" + title + "/" + shortTitle + ".mp4"), "v");
}

TEST_F(MaterialPickerTest, VideoThatCannotBeUsedIsNamedAndThePickGoesOn) {
  sequential();
  // The over-long title has 2 + 30 + 1 = 33 characters, and its first thirty are "1-" and 28 times
  // "a". That is the name the folder below occupies, so the rename has to fail. The leading 1, 2
  // and 3 fix the order in which the files are considered.
  const std::string shortName = "1-" + std::string(28, 'a') + ".mp4";
  std::string overlong = dir_.write("m/1-" + std::string(30, 'a') + "b.mp4", "long");
  fs::create_directories(files::toFsPath(dir_.file("m/" + shortName)));  // the short name is taken
  std::string duplicate = dir_.write("m/2-重复的标题.mp4", "duplicate");
  std::string usable = dir_.write("m/3-ok.mp4", "ok");
  // The duplicate's title includes its ordering prefix, so the list has to name it in that form.
  titles_ = ListedTitles({"2-重复的标题"});
  form_.setChecked(mc::kCheckDuplicates, true);
  // In the default delete mode the duplicate would simply be removed; a move into a missing folder
  // is what makes its disposal fail.
  moveMode(dir_.file("no-such-folder"));  // the duplicate cannot be moved away

  EXPECT_EQ(pick(), usable);
  EXPECT_EQ(written, (std::vector<std::string>{
                         "跳过视频：" + overlong + "（标题超过30个字，无法改名为：" + shortName + "）",
                         "跳过视频：" + duplicate + "（内容雷同，但无法删除或移动）"}));
  EXPECT_EQ(dir_.read("m/1-" + std::string(30, 'a') + "b.mp4"), "long");
  EXPECT_EQ(dir_.read("m/2-重复的标题.mp4"), "duplicate");
}

TEST_F(MaterialPickerTest, EmptyVideoIsNamedAndThePickGoesOn) {
  sequential();
  std::string empty = dir_.write("m/1-empty.mp4", "");
  EXPECT_EQ(pick(), "");
  std::string named = "跳过视频：" + empty + "（文件为空）";
  EXPECT_EQ(written, std::vector<std::string>{named});
  EXPECT_EQ(form_.statusText(mc::kStatusBarPart), named);

  std::string usable = dir_.write("m/2-ok.mp4", "ok");
  // The second pick names the empty file anew, so being passed over once does not keep it out of
  // later picks.
  written.clear();
  EXPECT_EQ(pick(), usable);
  EXPECT_EQ(written, std::vector<std::string>{named});
  EXPECT_EQ(dir_.read("m/1-empty.mp4"), "");  // left where it is
}

// Permissions do not stop root from reading; such a user skips the test.
TEST_F(MaterialPickerTest, UnreadableVideoIsNamedAndThePickGoesOn) {
  sequential();
  std::string locked = dir_.write("m/1-locked.mp4", "secret");
  std::string usable = dir_.write("m/2-ok.mp4", "ok");
  fs::permissions(files::toFsPath(locked), fs::perms::none);
  // Asks whether the file can still be read instead of looking at the user's identity. The
  // permissions are given back on both ways out of the test.
  if (platform::isReadable(locked)) {
    fs::permissions(files::toFsPath(locked), fs::perms::owner_all);
    GTEST_SKIP() << "a file without read permission is still readable for this user (root?)";
  }
  EXPECT_EQ(pick(), usable);
  EXPECT_EQ(written, std::vector<std::string>{"跳过视频：" + locked + "（无法读取）"});
  fs::permissions(files::toFsPath(locked), fs::perms::owner_all);
}

#ifndef _WIN32
// A Linux file name is bytes; one that is no UTF-8 text cannot reach the browser unchanged.
TEST_F(MaterialPickerTest, VideoWhoseNameIsNoTextIsNamedAsItCanBeShownAndPassedOver) {
  sequential();
  // In UTF-8 the byte E9 opens a three-byte sequence, and the "." after it cannot continue one, so
  // the name is not valid text. The assertion below confirms that the file system accepted such a
  // name.
  std::string bad = dir_.write("m/1-caf\xE9.mp4", "video");
  std::string usable = dir_.write("m/2-ok.mp4", "ok");
  ASSERT_TRUE(platform::fileExists(bad));
  std::vector<std::string> passedOver;
  // The last member is told the path of a video passed over. It receives the raw bytes, which
  // still find the file, while the status text shows the byte as the four characters \xE9.
  PickRequest request{writeStatus_, {}, {}, [&](const std::string& path) { passedOver.push_back(path); }};
  EXPECT_EQ(picker_.pick(dir_.file("m"), request), usable);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], "跳过视频：" + dir_.file("m/1-caf\\xE9.mp4") +
                            "（文件名不是有效的 UTF-8 文字，浏览器无法上传，请改名；本次运行不再尝试）");
  EXPECT_EQ(form_.statusText(mc::kStatusBarPart), written[0]);
  EXPECT_EQ(passedOver, std::vector<std::string>{bad});
  EXPECT_EQ(dir_.read("m/1-caf\xE9.mp4"), "video");  // left where it is
}
#endif

// The run was stopped just after the pick's checks (its gate is closed): the duplicate is not disposed
// of, the over-long name not shortened, and neither the status bar nor the account's cell is written.
TEST_F(MaterialPickerTest, AfterTheRunIsStoppedNothingIsRenamedDisposedOfOrWritten) {
  sequential();
  form_.setChecked(mc::kCheckDuplicates, true);
  const std::string overlong = std::string(31, 'x');
  // This gate returns false without running the function it is given, so whatever the pick hands
  // to it does not happen. The three cases would otherwise lead to a disposal, a rename and a "no
  // video" message.
  PickRequest stopped{writeStatus_, [](const std::function<void()>&) { return false; }};
  for (std::string name : {std::string("重复的标题"), overlong, std::string()}) {
    SCOPED_TRACE(name);
    if (!name.empty()) dir_.write("m/" + name + ".mp4", "v");  // none: the folder is empty
    form_.setStatusText(mc::kStatusBarPart, "");
    written.clear();
    EXPECT_EQ(picker_.pick(dir_.file("m"), stopped), "");
    if (!name.empty()) {
      EXPECT_EQ(dir_.read("m/" + name + ".mp4"), "v");
    }
    EXPECT_EQ(form_.statusText(mc::kStatusBarPart), "");
    EXPECT_TRUE(written.empty());
    // Removed so that the next case meets only its own file, and the last one an empty folder.
    if (!name.empty()) fs::remove(files::toFsPath(dir_.file("m/" + name + ".mp4")));
  }
}

// The cover is found under a lower-case .jpg although the video ends in .MP4, and a move keeps the
// spelling of both names. The first half deletes the pair, the second writes it again and moves
// it.
TEST_F(MaterialPickerTest, CapitalExtensionIsListedAndGoesWithItsCover) {
  sequential();
  std::string video = dir_.write("m/Clip.MP4", "v");
  dir_.write("m/Clip.jpg", "c");
  EXPECT_EQ(pick(), video);
  picker_.dispose(video);
  EXPECT_FALSE(dir_.exists("m/Clip.MP4") || dir_.exists("m/Clip.jpg"));

  fs::create_directory(files::toFsPath(dir_.file("used")));
  moveMode(dir_.file("used"));
  video = dir_.write("m/Clip.MP4", "v");
  dir_.write("m/Clip.jpg", "c");
  picker_.dispose(video);
  EXPECT_EQ(dir_.read("used/Clip.MP4"), "v");
  EXPECT_EQ(dir_.read("used/Clip.jpg"), "c");
  EXPECT_FALSE(dir_.exists("m/Clip.MP4") || dir_.exists("m/Clip.jpg"));
}

// The cases place ".mp4" or a dot in folder names, where a search through the whole path would cut
// too early. Only the last dot of the file name counts, so "视频.名.mp4" keeps "视频.名", and a name
// without an extension gets .jpg added.
TEST_F(MaterialPickerTest, CoverPathReplacesOnlyTheFileNamesOwnExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/v/a.mp4 clips/day1.mp4", "/v/a.mp4 clips/day1.jpg"},
      {"/v/a.mp4s/b.mp4", "/v/a.mp4s/b.jpg"},
      {"Clip.MP4", "Clip.jpg"},
      {"/v/x.y/视频.名.mp4", "/v/x.y/视频.名.jpg"},
      {"/v/x.y/noext", "/v/x.y/noext.jpg"},
  };
  for (const auto& [video, cover] : cases) EXPECT_EQ(coverPathFor(video), cover) << video;
  EXPECT_EQ(videoTitle("/v/x.y/视频.名.mp4"), "视频.名");
  EXPECT_EQ(videoTitle("/v/noext"), "noext");
}

// A video without a cover is disposed of just the same, and a picture with another name is no
// one's cover and stays.
TEST_F(MaterialPickerTest, DeleteModeRemovesVideoAndCover) {
  dir_.write("m/with.mp4", "v");
  dir_.write("m/with.jpg", "");
  dir_.write("m/bare.mp4", "v");
  dir_.write("m/other.jpg", "");
  picker_.dispose(dir_.file("m/with.mp4"));
  picker_.dispose(dir_.file("m/bare.mp4"));
  EXPECT_FALSE(dir_.exists("m/with.mp4"));
  EXPECT_FALSE(dir_.exists("m/with.jpg"));
  EXPECT_FALSE(dir_.exists("m/bare.mp4"));
  EXPECT_TRUE(dir_.exists("m/other.jpg"));
}

TEST_F(MaterialPickerTest, MoveModeMovesVideoAndCoverAndNeverOverwrites) {
  fs::create_directory(files::toFsPath(dir_.file("used")));
  // The trailing slash checks that a folder typed that way works like one without it.
  moveMode(dir_.file("used") + "/");
  dir_.write("m/with.mp4", "new video");
  dir_.write("m/with.jpg", "new cover");
  dir_.write("m/bare.mp4", "bare");
  dir_.write("m/again.mp4", "second");
  dir_.write("used/again.mp4", "first");

  picker_.dispose(dir_.file("m/with.mp4"));
  picker_.dispose(dir_.file("m/bare.mp4"));
  picker_.dispose(dir_.file("m/again.mp4"));
  EXPECT_EQ(dir_.read("used/with.mp4"), "new video");
  EXPECT_EQ(dir_.read("used/with.jpg"), "new cover");
  EXPECT_EQ(dir_.read("used/bare.mp4"), "bare");
  EXPECT_FALSE(dir_.exists("m/with.mp4") || dir_.exists("m/with.jpg") || dir_.exists("m/bare.mp4"));
  // The name was already taken in the target folder, so the earlier file keeps its content and the
  // later one stays in the material folder.
  EXPECT_EQ(dir_.read("used/again.mp4"), "first");
  EXPECT_EQ(dir_.read("m/again.mp4"), "second");
}

// A failed move must not fall back to deleting, nor create the folder. Because the files stay, the
// second round can use the same pair.
TEST_F(MaterialPickerTest, MoveWithoutAUsableFolderLeavesTheFiles) {
  dir_.write("m/v.mp4", "v");
  dir_.write("m/v.jpg", "");
  for (std::string used : {std::string(), dir_.file("not-created")}) {
    moveMode(used);
    picker_.dispose(dir_.file("m/v.mp4"));
    EXPECT_TRUE(dir_.exists("m/v.mp4") && dir_.exists("m/v.jpg")) << used;
  }
  EXPECT_FALSE(dir_.exists("not-created"));
}

// The cover folder holds a single .jpg, which makes the random choice predictable; the .png beside
// it is not a candidate.
TEST_F(MaterialPickerTest, RandomCoverIsCopiedBesideTheVideoUnlessOneIsThere) {
  std::string covers = dir_.file("img");
  dir_.write("img/only.jpg", "random cover");
  dir_.write("img/ignored.png", "");
  form_.setText(mc::kRandomCoverFolder, covers);
  std::string video = dir_.write("m/v.mp4", "v");

  picker_.prepareCover(video);
  EXPECT_FALSE(dir_.exists("m/v.jpg"));  // local-cover mode copies nothing

  form_.setChecked(mc::kRandomCover, true);
  picker_.prepareCover(video);
  EXPECT_EQ(dir_.read("m/v.jpg"), "random cover");

  std::string owned = dir_.write("m/own.mp4", "v");
  dir_.write("m/own.jpg", "own cover");
  picker_.prepareCover(owned);
  EXPECT_EQ(dir_.read("m/own.jpg"), "own cover");

  // This folder was not created, so there is nothing to copy and the video simply stays without a
  // cover.
  form_.setText(mc::kRandomCoverFolder, dir_.file("empty"));
  std::string third = dir_.write("m/third.mp4", "v");
  picker_.prepareCover(third);
  EXPECT_FALSE(dir_.exists("m/third.jpg"));
}

TEST_F(MaterialPickerTest, DuplicateIsNamedAndDisposedOfLikeAPublishedVideo) {
  sequential();
  dir_.write("m/重复的标题.mp4", "v");
  dir_.write("m/重复的标题.jpg", "");
  dir_.write("m/青春.mp4", "v");

  EXPECT_EQ(pickRelative(), "m/重复的标题.mp4");  // not asked while the check is off
  EXPECT_TRUE(titles_.asked.empty());

  form_.setChecked(mc::kCheckDuplicates, true);
  fs::create_directory(files::toFsPath(dir_.file("used")));
  moveMode(dir_.file("used"));
  // Once a duplicate has been disposed of, this pick ends with an empty result although "青春.mp4"
  // is still there, and the next call finds that one. An empty path therefore does not prove the
  // folder empty. When disposal fails, as in the test with the missing target folder, the same
  // pick goes on to the next file.
  EXPECT_EQ(pickRelative(), "");
  EXPECT_EQ(rowStatus, "内容雷同：重复的标题");
  EXPECT_TRUE(dir_.exists("used/重复的标题.mp4") && dir_.exists("used/重复的标题.jpg"));
  EXPECT_FALSE(dir_.exists("m/重复的标题.mp4") || dir_.exists("m/重复的标题.jpg"));
  EXPECT_EQ(pickRelative(), "m/青春.mp4");
  EXPECT_THAT(titles_.asked, ::testing::ElementsAre("重复的标题", "青春"));
}

// A missing path, a plain file and an empty string all fall back to the default folder, whose text
// is returned as it stands in the box.
TEST(MaterialFolderFor, UsesTheAccountFolderOnlyWhenItIsAFolder) {
  TempDir dir;
  form::FormModel form(materialDesign());
  NoTitleCheck none;
  MaterialPicker picker(form, none);
  form.setText(mc::kDefaultFolder, "/default");
  EXPECT_EQ(picker.materialFolderFor(dir.path()), dir.path());
  EXPECT_EQ(picker.materialFolderFor(dir.file("missing")), "/default");
  EXPECT_EQ(picker.materialFolderFor(dir.write("file.mp4", "")), "/default");
  EXPECT_EQ(picker.materialFolderFor(""), "/default");
}

TEST(WindowHandlers, UsedFolderDefaultFillsOnlyAnEmptyBoxAndCreatesTheFolder) {
  TempDir run;
  form::FormModel form(materialDesign());
  applyUsedFolderDefault(form, run.path());
  EXPECT_EQ(form.text(mc::kUsedFolder), run.file("已使用视频"));
  EXPECT_TRUE(files::isDirectory(run.file("已使用视频")));
  applyUsedFolderDefault(form, run.path());  // an existing folder is left as it is
  EXPECT_TRUE(files::isDirectory(run.file("已使用视频")));

  // A folder already entered is kept, even when the handler is called with a different run
  // directory.
  form.setText(mc::kUsedFolder, "/mine");
  applyUsedFolderDefault(form, run.file("elsewhere"));
  EXPECT_EQ(form.text(mc::kUsedFolder), "/mine");
}

TEST(WindowHandlers, FolderChooserReplacesTheDefaultFolderOnlyOnAChoice) {
  form::FormModel form(materialDesign());
  form.setText(mc::kDefaultFolder, "/old");
  std::optional<std::string> answer;
  std::string askedTitle, askedStart;
  FolderChooser chooser = [&](std::string_view title, std::string_view start) {
    askedTitle = title;
    askedStart = start;
    return answer;
  };
  // No value and an empty string both count as cancelling. The chooser captures answer by
  // reference, so each round's value is what it returns.
  for (std::optional<std::string> cancel : {std::optional<std::string>(), std::optional<std::string>("")}) {
    answer = cancel;
    chooseMaterialFolder(form, "/run", chooser);
    EXPECT_EQ(form.text(mc::kDefaultFolder), "/old");
  }
  EXPECT_EQ(askedTitle, "请选择一个文件夹");
  EXPECT_EQ(askedStart, "/run");
  answer = "/素材/新";
  chooseMaterialFolder(form, "/run", chooser);
  EXPECT_EQ(form.text(mc::kDefaultFolder), "/素材/新");
}

}  // namespace
}  // namespace vidrella::run
