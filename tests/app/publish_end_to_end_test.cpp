// The whole road of a video, through the real program run headless against the practice platform in a
// real headless Chromium: material folder, account browser, form, upload, publication, disposal.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>
#include "accounts/account_files.h"
#include "program_runner.h"
#include "temp_dir.h"

namespace vidrella::testing {
namespace {

// The counts are characters, not bytes. Each of these takes three bytes in UTF-8, so the 30
// characters of kCutTitle are 90 bytes, and a cut made by bytes would give a different title.
const std::string kLongTitle = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四";  // 34
const std::string kCutTitle = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";           // 30

// Text after the last newline is dropped: "a\nb\nc" gives "a" and "b", so an unfinished last line
// never reaches the parser.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The nickname starts as the placeholder "自动获取", which the first test expects the run to replace.
// Material goes to the folder "m" plus the id.
void addAccount(const TempDir& dir, const std::string& id) {
  accounts::AccountFiles(dir.path()).create({"自动获取", dir.file("m" + id), id});
}

// Four videos lead to three publications: both of account 101 and a1 of account 102. The fourth
// has no cover and must stay behind without making the exit code nonzero.
TEST(PublishEndToEnd, TwoAccountsPublishTheirMaterialOnThePracticePlatform) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addAccount(dir, "101");
  addAccount(dir, "102");
  // Each video has its own letter and size, hence its own SHA-256, so the comparison of ledger and
  // journal below can tell them apart.
  dir.write("m101/day1.mp4", std::string(40000, 'a'));
  dir.write("m101/day1.jpg", "jpeg-1");
  dir.write("m101/" + kLongTitle + ".mp4", std::string(30000, 'b'));
  dir.write("m101/" + kLongTitle + ".jpg", "jpeg-2");
  dir.write("m102/a1.mp4", std::string(20000, 'c'));
  dir.write("m102/a1.jpg", "jpeg-3");
  dir.write("m102/nocover.mp4", std::string(10000, 'd'));
  std::filesystem::create_directories(dir.file("used"));

  // Automatic looping is off so that the program ends by itself. Two uploads per account are
  // enough for all the material, and moving is switched on because the checks at the end look for
  // the files in "used".
  ProgramResult result = runProgram({"--headless",
                                     "--start",
                                     "--practice",
                                     "--data-dir",
                                     dir.path(),
                                     "--time-scale",
                                     "0.05",
                                     "--set",
                                     "选择框_自动循环=假",
                                     "--set",
                                     "编辑框_单账号上传=2",
                                     "--set",
                                     "单选框_选择视频_顺序=真",
                                     "--set",
                                     "单选框_移动=真",
                                     "--set",
                                     "编辑框_使用过视频目录=" + dir.file("used"),
                                     "--set",
                                     "组合框_一级分类=体育",
                                     "--set",
                                     "组合框_二级分类=篮球",
                                     "--set",
                                     "编辑框_简介模板内容={title}，来自{nick}"},
                                    dir.path());
  ASSERT_EQ(result.exitCode, 0) << result.err << result.out;

  std::string ledgerText = readText(dir.file("practice/published.json"));
  // With exceptions turned off, a missing or broken ledger gives a discarded value. The assertion
  // then fails with the program's output instead of a bare parse error.
  auto ledger = nlohmann::json::parse(ledgerText, nullptr, false);
  ASSERT_TRUE(ledger.is_array()) << result.out << result.err;

  // The journal holds a published record for each publication of the ledger, with the same SHA-256,
  // and --report counts them.
  std::multiset<std::string> ledgerShas, journalShas;
  // Multisets keep repeats, so a publication journaled twice shows up as a difference that plain
  // sets would hide.
  for (const auto& p : ledger) ledgerShas.insert(p["video"].value("sha256", ""));
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("logs")))
    if (entry.path().filename().string().starts_with("journal-"))
      for (const auto& line : splitLines(readText(entry.path().string()))) {
        // A line that does not parse is skipped here. If it was a publication's record, the
        // comparison below still fails for want of its hash.
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_discarded() && record.value("result", "") == "published")
          journalShas.insert(record.value("sha256", ""));
      }
  EXPECT_EQ(journalShas, ledgerShas);
  // This run overwrites the first run's output files in the same folder, but result already holds
  // their text in memory.
  ProgramResult report = runProgram({"--report", "--json", "--data-dir", dir.path()}, dir.path());
  ASSERT_EQ(report.exitCode, 0) << report.err;
  auto figures = nlohmann::json::parse(report.out, nullptr, false);
  ASSERT_TRUE(figures.is_object()) << report.out;
  // The sum over accounts should be 2 + 1 = 3, the size of the ledger.
  int published = 0;
  for (const auto& account : figures["accounts"]) published += account.value("published", 0);
  EXPECT_EQ(published, static_cast<int>(ledger.size()));

  std::map<std::string, nlohmann::json> byTitle;
  // Publications that share a title would collapse into one entry, so the size counts distinct
  // titles. The assertions come before any lookup because operator[] would quietly insert an empty
  // entry for a missing title.
  for (const auto& p : ledger) byTitle[p.value("title", "")] = p;
  ASSERT_EQ(byTitle.size(), 3u) << ledgerText;
  ASSERT_TRUE(byTitle.count(kCutTitle)) << ledgerText;
  ASSERT_TRUE(byTitle.count("day1"));
  ASSERT_TRUE(byTitle.count("a1"));

  // Read after the run, these are the names the program stored in the account files. Comparing
  // them with the ledger shows that each video went out under its own account.
  std::string nick101 = accounts::AccountFiles::readForList({dir.file("data/list/101.json"), "101"}).nickname;
  std::string nick102 = accounts::AccountFiles::readForList({dir.file("data/list/102.json"), "102"}).nickname;
  EXPECT_NE(nick101, "自动获取");
  EXPECT_NE(nick101, nick102);
  const auto& longOne = byTitle[kCutTitle];
  EXPECT_EQ(longOne.value("nickname", ""), nick101);
  // The picker shortened the file (and its cover) to 30 characters before it was handed over.
  EXPECT_EQ(longOne.value("description", ""), kCutTitle + "，来自" + nick101);
  EXPECT_EQ(longOne.value("channel", ""), "体育");
  EXPECT_EQ(longOne.value("category", ""), "篮球");
  EXPECT_EQ(longOne["cover"].value("name", ""), kCutTitle + ".jpg");
  EXPECT_EQ(byTitle["a1"].value("nickname", ""), nick102);

  // The long video is expected under its shortened name, since the file itself was renamed before
  // the upload. Covers move along with their videos.
  EXPECT_TRUE(dir.exists("used/day1.mp4"));
  EXPECT_TRUE(dir.exists("used/day1.jpg"));
  EXPECT_TRUE(dir.exists("used/" + kCutTitle + ".mp4"));
  EXPECT_TRUE(dir.exists("used/" + kCutTitle + ".jpg"));
  EXPECT_TRUE(dir.exists("used/a1.mp4"));
  EXPECT_TRUE(dir.exists("m102/nocover.mp4")) << "a video without a cover stays where it was";
  EXPECT_NE(result.out.find("上传失败"), std::string::npos) << result.out;
  // The program has already exited here, so a process still holding an account's profile folder
  // would be a browser left running.
  EXPECT_TRUE(processesWithArgument("--user-data-dir=" + dir.file("huancun/tavro101")).empty());
  EXPECT_TRUE(processesWithArgument("--user-data-dir=" + dir.file("huancun/tavro102")).empty());
}

// A deleted account's cache id goes to the next new account; the videos the deleted one published are
// not the new one's, so a copy in the new account's folder is published, not deleted as a repeat.
TEST(PublishEndToEnd, ANewAccountOnADeletedAccountsIdPublishesACopyOfItsVideo) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  // Both runs share one data folder, so the second one meets whatever the first left there. Moving
  // is not requested, and the published file is expected to be deleted.
  auto runOnce = [&] {
    return runProgram({"--headless", "--start", "--practice", "--data-dir", dir.path(), "--time-scale",
                       "0.05", "--set", "选择框_自动循环=假", "--set", "编辑框_单账号上传=1"},
                      dir.path());
  };
  auto published = [&] {
    auto ledger = nlohmann::json::parse(readText(dir.file("practice/published.json")), nullptr, false);
    // A ledger that is missing or unreadable counts as 0. It accumulates over both runs, hence 1
    // after the first and 2 after the second.
    return ledger.is_array() ? ledger.size() : 0;
  };
  // The same bytes under two file names give the same SHA-256, which makes copy.mp4 a repeat by
  // content.
  const std::string video(30000, 'v');
  addAccount(dir, "100");
  dir.write("m100/clip.mp4", video);
  dir.write("m100/clip.jpg", "jpeg");
  ProgramResult first = runOnce();
  ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
  ASSERT_EQ(published(), 1u) << first.out;

  accounts::AccountFiles files(dir.path());
  ASSERT_TRUE(files.remove("100"));
  std::filesystem::remove_all(files.profileFolder("100"));
  // The new account must really get the old id, or the test would prove nothing about reuse. That
  // is why the removal comes first.
  ASSERT_EQ(files.nextFreeId(), "100");
  ASSERT_TRUE(files.create({"自动获取", dir.file("m100new"), "100"}));
  dir.write("m100new/copy.mp4", video);
  dir.write("m100new/copy.jpg", "jpeg");
  ProgramResult second = runOnce();
  ASSERT_EQ(second.exitCode, 0) << second.err << second.out;
  // A video rejected as a repeat would be deleted too, so the missing file alone does not prove
  // publication. The absent message and the ledger count of 2 do.
  EXPECT_EQ(second.out.find("此视频已发布过"), std::string::npos) << second.out;
  EXPECT_EQ(published(), 2u) << second.out;
  EXPECT_FALSE(dir.exists("m100new/copy.mp4")) << "published, then deleted";
}

}  // namespace
}  // namespace vidrella::testing

namespace vidrella::testing {
namespace {

TEST(CheckAccounts, ExitCodeSaysWhetherEveryAccountCanPublish) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addAccount(dir, "101");
  dir.write("m101/day1.mp4", "video");
  dir.write("m101/day1.jpg", "jpeg");
  // Both checks use the same arguments, so only the added account can change the outcome.
  std::vector<std::string> arguments = {
      "--headless", "--practice", "--check-accounts", "--data-dir", dir.path(), "--time-scale", "0.2"};
  ProgramResult ready = runProgram(arguments, dir.path());
  EXPECT_EQ(ready.exitCode, 0) << ready.out << ready.err;
  EXPECT_NE(ready.out.find("可以发布"), std::string::npos) << ready.out;

  addAccount(dir, "102");  // no material
  // Account 101 is still ready, so the exit code 1 shows that a single account without material is
  // enough to fail the whole check.
  ProgramResult notReady = runProgram(arguments, dir.path());
  EXPECT_EQ(notReady.exitCode, 1) << notReady.out << notReady.err;
  EXPECT_NE(notReady.out.find("没有素材"), std::string::npos) << notReady.out;
  EXPECT_FALSE(std::filesystem::is_empty(dir.file("logs")));
}

}  // namespace
}  // namespace vidrella::testing

namespace vidrella::testing {
namespace {

// Three exit codes are told apart: 0 for a written profile, 2 for declining to overwrite one, and
// 3 for a run that will not start with a bad one.
TEST(PlatformProfileFile, WrittenForEditingAndARefusedOneKeepsTheRunFromStarting) {
  TempDir dir;
  ProgramResult written = runProgram({"--write-platform-profile", "--data-dir", dir.path()}, dir.path());
  ASSERT_EQ(written.exitCode, 0) << written.err;
  std::string profile = readText(dir.file("data/platform.json"));
  // The line breaks and indentation are part of the expected text, because the file is meant to be
  // edited by hand.
  EXPECT_NE(profile.find("\"publishButton\": [\n    \".positive-button.active\",\n"), std::string::npos) << profile;
  ProgramResult again = runProgram({"--write-platform-profile", "--data-dir", dir.path()}, dir.path());
  EXPECT_EQ(again.exitCode, 2) << "an operator's file is never replaced";

  // The 7 covers "quota" with both quotation marks. Only the key's name changes, so the file stays
  // valid JSON and is refused for the unknown key, not for its syntax. If the key were absent,
  // replace would throw and fail the test.
  dir.write("data/platform.json", profile.replace(profile.find("\"quota\""), 7, "\"quotas\""));
  ProgramResult refused = runProgram({"--headless", "--start", "--data-dir", dir.path()}, dir.path());
  EXPECT_EQ(refused.exitCode, 3) << refused.out << refused.err;
  // The message must quote the offending key, so that an operator can find it in the file.
  EXPECT_NE(refused.err.find("\"quotas\""), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace vidrella::testing
