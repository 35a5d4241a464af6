// The publishing plan in the real program, headless, against the practice platform, with the time of
// day sped up: two accounts with three times each and a daily cap of 2 publish exactly four videos, none
// before its time, across a restart of the program.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "practice_round.h"

namespace vidrella::testing {
namespace {

using journal::AttemptResult;

constexpr const char* kTimeScale = "0.02";  // fifty times as fast

// The program, stopped as the operator's signal stops it when the test is done with it.
struct RunningProgram {
  pid_t pid = -1;
  ~RunningProgram() {
    bool running = false;
    waitForExit(pid, 0, &running);
    if (!running) return;
    kill(pid, SIGTERM);
    if (waitForExit(pid, 60) == -1) kill(pid, SIGKILL);
    waitForExit(pid, 60);
  }
};

std::string minutesFromNow(int minutes) {
  return formatLocalTime(std::chrono::system_clock::now() + std::chrono::minutes(minutes), "%H:%M");
}

TEST(PlannedRunEndToEnd, TwoAccountsWithThreeTimesAndACapOfTwoPublishFourVideosOnTimeAcrossARestart) {
  std::tm now = localTimeOf(std::chrono::system_clock::now());
  if (now.tm_hour == 23 || (now.tm_hour == 0 && now.tm_min < 5))
    GTEST_SKIP() << "the sped-up day would pass midnight";
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", 4, 20000);
  addPracticeAccount(dir, "102", 4, 20000);
  // Whole minutes of the sped-up day: the first comes within seconds of the start, the next ones half a
  // real minute apart.
  std::string times = minutesFromNow(3) + " " + minutesFromNow(30) + " " + minutesFromNow(55);
  std::vector<std::string> arguments = {"--headless", "--start",      "--practice", "--data-dir",
                                        dir.path(),   "--time-scale", kTimeScale};
  std::vector<std::string> sets = {"选择框_按计划发布=真", "编辑框_发布时段=" + times,
                                   "编辑框_每日上限=2",    "编辑框_随机偏移=0",
                                   "选择框_自动循环=假",   "单选框_选择视频_顺序=真"};
  for (const std::string& set : sets) arguments.insert(arguments.end(), {"--set", set});
  {
    RunningProgram first{startProgram(arguments, dir.file("first"))};
    ASSERT_GT(first.pid, 0);
    // Once the first time of both accounts went out, the program is stopped and started again.
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    auto publishedOf = [&](const std::string& id) {
      return countOf(journalRecords(dir), id, AttemptResult::Published);
    };
    while ((publishedOf("101") < 1 || publishedOf("102") < 1) && std::chrono::steady_clock::now() < hang)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_GE(publishedOf("101") + publishedOf("102"), 2)
        << readText(dir.file("first.out")) << readText(dir.file("first.err"));
  }
  std::filesystem::create_directories(dir.file("second"));
  ProgramResult second = runProgram(arguments, dir.file("second"));
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;

  std::vector<journal::JournalRecord> records = journalRecords(dir);
  EXPECT_EQ(countOf(records, "101", AttemptResult::Published), 2) << describeRecords(records);
  EXPECT_EQ(countOf(records, "102", AttemptResult::Published), 2) << describeRecords(records);
  auto ledger = nlohmann::json::parse(readText(dir.file("practice/published.json")), nullptr, false);
  ASSERT_TRUE(ledger.is_array());
  EXPECT_EQ(ledger.size(), 4u) << ledger.dump();
  // Every attempt began no earlier than the time it served, by the program's own (sped-up) clock.
  for (const journal::JournalRecord& record : records) {
    if (record.result != AttemptResult::Starting) continue;
    ASSERT_FALSE(record.planned.empty());
    EXPECT_GE(record.time.substr(11, 5), record.planned) << record.time;
  }
}

}  // namespace
}  // namespace vidrella::testing
