// Three account turns at once in the real program, headless, against the practice platform: one
// account's browser is killed while the turns publish; only that account's attempt fails (the browser's
// going is its reason), its turn opens a browser again and goes on, and the other accounts publish all
// their videos.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/account_files.h"
#include "journal/journal_files.h"
#include "journal/journal_record.h"
#include "journal/published_index.h"
#include "program_runner.h"
#include "temp_dir.h"

namespace vidrella::testing {
namespace {

struct AccountResults {
  int published = 0;
  int failed = 0;
};

// Published and failed attempts per account id.
std::map<std::string, AccountResults> resultsOf(const std::vector<journal::JournalRecord>& records) {
  std::map<std::string, AccountResults> results;
  for (const auto& record : records) {
    if (record.result == journal::AttemptResult::Published) ++results[record.cacheId].published;
    if (record.result == journal::AttemptResult::Failed) ++results[record.cacheId].failed;
  }
  return results;
}

TEST(ParallelTurnsEndToEnd, AKilledBrowserEndsOnlyItsOwnAccountsAttempt) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  for (std::string id : {"101", "102", "103"}) {
    accounts::AccountFiles(dir.path()).create({"自动获取", dir.file("m" + id), id});
    for (std::string video : {"one", "two", "three"}) {
      dir.write("m" + id + "/" + video + ".mp4", id + video + std::string(20000, 'v'));  // each its own video
      dir.write("m" + id + "/" + video + ".jpg", "jpeg");
    }
  }
  pid_t program =
      startProgram({"--headless", "--start", "--practice", "--data-dir", dir.path(), "--time-scale", "0.05",
                    "--set", "选择框_自动循环=假", "--set", "编辑框_单账号上传=3", "--set",
                    "单选框_选择视频_顺序=真", "--set", "编辑框_并行账号数=3"},
                   dir.file("program"));
  ASSERT_GT(program, 0);
  // Whatever the test finds, the program does not outlive it.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      bool running = false;
      waitForExit(pid, 0, &running);
      if (running) {
        kill(pid, SIGKILL);
        waitForExit(pid, 60);
      }
    }
  } reaper{program};

  auto browserOf = [&](const std::string& id) {
    return processesWithArgument("--user-data-dir=" + dir.file("huancun/tavro" + id));
  };
  // Once an account's nickname is in its file, its browser is at the add-video page and publishing.
  auto publishing = [&](const std::string& id) {
    return accounts::AccountFiles::readForList({dir.file("data/list/" + id + ".json"), id}).nickname !=
           "自动获取";
  };
  // Waits for the event; the bound only ends a hang, since a busy machine may take minutes.
  bool allUp = false;
  const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!allUp && std::chrono::steady_clock::now() < hang) {
    allUp = publishing("101") && publishing("102") && publishing("103");
    if (!allUp) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(allUp) << "three accounts publish at once";
  ASSERT_FALSE(browserOf("102").empty());
  for (pid_t pid : browserOf("102")) kill(pid, SIGKILL);

  int exitCode = waitForExit(program, kProgramHangSeconds);
  std::string out = readText(dir.file("program") + ".out");
  ASSERT_EQ(exitCode, 0) << out << readText(dir.file("program") + ".err");

  std::vector<journal::JournalRecord> records = journal::readJournal(dir.file("logs"));
  std::map<std::string, AccountResults> results = resultsOf(records);
  EXPECT_EQ(results["101"].published, 3) << out;
  EXPECT_EQ(results["103"].published, 3) << out;
  EXPECT_EQ(results["101"].failed + results["103"].failed, 0) << out;
  // At most the attempt the kill cut off failed (none when it fell between two attempts); a video cut
  // off in its publish step counts as published (never twice); the turn opened its browser again.
  EXPECT_LE(results["102"].failed, 1) << out;
  EXPECT_GE(results["102"].published, 1) << out;
  EXPECT_EQ(out.find("first page not reached"), std::string::npos) << "the browser's going is the reason\n"
                                                                   << out;
  // Every video on the platform went out once and is in the journal: as published, or (when the kill
  // fell after the platform took the publish click and before its answer) as one that may have gone
  // out, which the program keeps and never uploads again.
  auto ledger = nlohmann::json::parse(readText(dir.file("practice/published.json")), nullptr, false);
  ASSERT_TRUE(ledger.is_array());
  journal::PublicationMarks marks;
  for (const auto& record : records) marks.note(record);
  // The nicknames as the journal has them: the platform may show an account under another nickname
  // once its killed browser has logged in again.
  std::map<std::string, std::string> idOfNickname, accountOfNickname;
  for (const auto& record : records) {
    idOfNickname[record.nickname] = record.cacheId;
    accountOfNickname[record.nickname] = record.account();
  }
  std::set<std::string> videosOut;
  int confirmed = 0;
  for (const auto& entry : ledger) {
    std::string sha256 = entry["video"].value("sha256", "");
    std::string id = idOfNickname[entry.value("nickname", "")];
    EXPECT_TRUE(videosOut.insert(sha256).second) << "published twice: " << entry.dump();
    auto known = marks.of(accountOfNickname[entry.value("nickname", "")], sha256);
    ASSERT_TRUE(known.has_value()) << "not in the journal: " << entry.dump() << "\n" << out;
    confirmed += known->confirmed;
    if (!known->confirmed) {
      EXPECT_EQ(id, "102") << "only the cut-off attempt may be unconfirmed";
    }
  }
  EXPECT_EQ(confirmed, results["101"].published + results["102"].published + results["103"].published);
  EXPECT_LE(static_cast<int>(ledger.size()) - confirmed, 1);
  for (std::string id : {"101", "102", "103"}) EXPECT_TRUE(browserOf(id).empty()) << id;
}

}  // namespace
}  // namespace vidrella::testing
