// The real program, run headless against the practice platform as the platform serves it today (its
// pages at today's addresses, the first addresses redirected there, today's elements), with the
// built-in platform profile and no edit: every video goes out once, every nickname is read, nothing is
// left unconfirmed, and the health check finds every account ready.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "accounts/account_files.h"
#include "program_runner.h"
#include "temp_dir.h"

namespace vidrella::testing {
namespace {

void addAccount(const TempDir& dir, const std::string& id) {
  accounts::AccountFiles(dir.path()).create({"自动获取", dir.file("m" + id), id});
}

std::string nicknameOf(const TempDir& dir, const std::string& id) {
  return accounts::AccountFiles::readForList({dir.file("data/list/" + id + ".json"), id}).nickname;
}

TEST(TodayPlatformEndToEnd, EveryVideoGoesOutOnceWithEveryNicknameReadAndNothingUnconfirmed) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addAccount(dir, "101");
  addAccount(dir, "102");
  // Titles the page takes (5 to 72 characters); the long one is cut to 30 as on the first pages.
  dir.write("m101/今天的第一个视频.mp4", std::string(30000, 'a'));
  dir.write("m101/今天的第一个视频.jpg", "jpeg-1");
  dir.write("m101/day01-morning.mp4", std::string(20000, 'b'));
  dir.write("m101/day01-morning.jpg", "jpeg-2");
  dir.write("m102/一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四.mp4",
            std::string(25000, 'c'));
  dir.write("m102/一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四.jpg", "jpeg-3");

  ProgramResult checked = runProgram({"--headless", "--practice", "--practice-variant", "today",
                                      "--check-accounts", "--data-dir", dir.path(), "--time-scale", "0.2"},
                                     dir.path());
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("nickname=2"), std::string::npos) << "today's nickname element\n" << checked.out;

  ProgramResult result =
      runProgram({"--headless", "--start", "--practice", "--practice-variant", "today", "--data-dir",
                  dir.path(), "--time-scale", "0.05", "--set", "选择框_自动循环=假", "--set",
                  "选择框_切换账号=真", "--set", "编辑框_单账号上传=2"},
                 dir.path());
  ASSERT_EQ(result.exitCode, 0) << result.err << result.out;

  auto ledger = nlohmann::json::parse(readText(dir.file("practice/published.json")), nullptr, false);
  ASSERT_TRUE(ledger.is_array()) << result.out << result.err;
  std::multiset<std::string> shas;
  std::multiset<std::string> published;
  for (const auto& p : ledger) {
    shas.insert(p["video"].value("sha256", ""));
    published.insert(p.value("title", ""));
  }
  EXPECT_EQ(shas.size(), 3u) << result.out;
  EXPECT_EQ(std::set<std::string>(shas.begin(), shas.end()).size(), shas.size()) << "each video once";
  std::set<std::string> expected = {"今天的第一个视频", "day01-morning",
                                    "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"};
  EXPECT_EQ(std::set<std::string>(published.begin(), published.end()), expected) << result.out;

  for (const std::string id : {"101", "102"}) {
    EXPECT_NE(nicknameOf(dir, id), "自动获取") << id;
    EXPECT_FALSE(nicknameOf(dir, id).empty()) << id;
  }
  ProgramResult report = runProgram({"--report", "--json", "--data-dir", dir.path()}, dir.path());
  ASSERT_EQ(report.exitCode, 0) << report.err;
  auto figures = nlohmann::json::parse(report.out, nullptr, false);
  ASSERT_TRUE(figures.is_object()) << report.out;
  int publishedInJournal = 0;
  for (const auto& account : figures["accounts"]) {
    publishedInJournal += account.value("published", 0);
    EXPECT_EQ(account.value("unconfirmed", -1), 0) << account.dump();
  }
  EXPECT_EQ(publishedInJournal, 3);
  EXPECT_TRUE(figures["unconfirmedVideos"].empty()) << figures["unconfirmedVideos"].dump();
  EXPECT_EQ(result.out.find("平台地址已变"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace vidrella::testing
