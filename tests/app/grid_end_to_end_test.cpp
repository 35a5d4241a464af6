// The real program, headless, publishing on the practice platform through a real local Selenium Grid:
// the account browsers are Grid sessions (none starts on this machine), and a Grid without a free browser
// fails the attempt with its reason while the run goes on.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "eventually.h"
#include "grid/grid_browser_host.h"
#include "grid/grid_client.h"
#include "local_grid.h"
#include "local_http_server.h"
#include "practice_round.h"

namespace vidrella::testing {
namespace {

// A practice round on the Grid's browsers, run to its end.
ProgramResult runOnGrid(const TempDir& dir, const std::string& grid, std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--headless",
                                        "--start",
                                        "--practice",
                                        "--data-dir",
                                        dir.path(),
                                        "--time-scale",
                                        "0.05",
                                        "--set",
                                        "选择框_自动循环=假",
                                        "--set",
                                        "单选框_选择视频_顺序=真",
                                        "--set",
                                        "编辑框_浏览器网格=" + grid};
  arguments.insert(arguments.end(), more.begin(), more.end());
  ProgramResult result = runProgram(arguments, dir.path());
  result.out += result.err;  // every printed line, wherever it went
  return result;
}

grid::GridClient clientOf(const LocalGrid& local) {
  std::string error;
  return grid::GridClient(*grid::GridAddress::parse(local.address(), error));
}

// A Grid of two nodes with two browsers each, shared by the tests that need a free one.
class GridEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (LocalGrid::missingPrerequisite().empty()) grid_ = new LocalGrid({2, 2, 0});
  }
  static void TearDownTestSuite() {
    delete grid_;
    grid_ = nullptr;
  }
  void SetUp() override {
    if (std::string missing = LocalGrid::missingPrerequisite(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(grid_->started()) << grid_->failure();
  }
  const LocalGrid& local() const { return *grid_; }

  static LocalGrid* grid_;
};

LocalGrid* GridEndToEnd::grid_ = nullptr;

TEST_F(GridEndToEnd, TwoAccountsPublishAtOnceOnGridBrowsersAndLeaveNoSession) {
  const LocalGrid& local = this->local();
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", 2, 200000);
  addPracticeAccount(dir, "102", 2, 200000);

  ProgramResult run =
      runOnGrid(dir, local.address(), {"--set", "编辑框_单账号上传=2", "--set", "编辑框_并行账号数=2"});
  ASSERT_EQ(run.exitCode, 0) << run.out;

  std::vector<journal::JournalRecord> records = journalRecords(dir);
  for (std::string id : {"101", "102"}) {
    EXPECT_EQ(countOf(records, id, journal::AttemptResult::Published), 2) << id << "\n" << run.out;
    EXPECT_EQ(countOf(records, id, journal::AttemptResult::Failed), 0) << id << "\n" << run.out;
    // No browser ever ran on the account's profile here: Chromium would have made its folders.
    EXPECT_FALSE(std::filesystem::exists(dir.file("huancun/tavro" + id + "/Default"))) << id;
    // The login the platform gave the Grid browser is kept for the next one, readable by its owner only.
    std::string kept = dir.file("huancun/tavro" + id + "/grid-login.json");
    ASSERT_TRUE(std::filesystem::exists(kept)) << id;
    EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  auto ledger = nlohmann::json::parse(readText(dir.file("practice/published.json")), nullptr, false);
  ASSERT_TRUE(ledger.is_array());
  EXPECT_EQ(ledger.size(), 4u);
  std::string error;
  grid::GridClient client = clientOf(local);
  EXPECT_TRUE(eventually([&] { return client.freeSlots(error) == 4; }))
      << "no Grid session is left: " << error;
}

TEST_F(GridEndToEnd, TheHealthCheckOpensItsBrowsersOnTheGrid) {
  const LocalGrid& local = this->local();
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", 1, 200000);
  addPracticeAccount(dir, "102", 1, 200000);
  ProgramResult check =
      runProgram({"--headless", "--check-accounts", "--practice", "--data-dir", dir.path(), "--time-scale",
                  "0.2", "--set", "编辑框_并行账号数=2", "--set", "编辑框_浏览器网格=" + local.address()},
                 dir.path());
  check.out += check.err;
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(check.out.find("可以发布"), std::string::npos) << check.out;
  for (std::string id : {"101", "102"}) {
    EXPECT_FALSE(std::filesystem::exists(dir.file("huancun/tavro" + id + "/Default"))) << id;
    EXPECT_TRUE(std::filesystem::exists(dir.file("huancun/tavro" + id + "/grid-login.json"))) << id;
  }
  grid::GridClient client = clientOf(local);
  std::string error;
  EXPECT_TRUE(eventually([&] { return client.freeSlots(error) == 4; })) << error;
}

TEST_F(GridEndToEnd, SigtermOfTheHeadlessRunEndsItsGridSessions) {
  const LocalGrid& local = this->local();
  grid::GridClient client = clientOf(local);
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", 3, 200000);
  addPracticeAccount(dir, "102", 3, 200000);
  pid_t program = startProgram(
      {"--headless", "--start", "--practice", "--data-dir", dir.path(), "--time-scale", "0.05", "--set",
       "选择框_自动循环=假", "--set", "编辑框_并行账号数=2", "--set", "编辑框_浏览器网格=" + local.address()},
      dir.file("program"));
  ASSERT_GT(program, 0);
  // Once both account browsers are up on the Grid, the program is asked to end.
  std::string error;
  const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (client.freeSlots(error).value_or(4) > 2 && std::chrono::steady_clock::now() < hang)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(client.freeSlots(error), 2) << error;
  kill(program, SIGTERM);
  int exitCode = waitForExit(program, kProgramHangSeconds);
  if (exitCode == -1) kill(program, SIGKILL);
  EXPECT_NE(exitCode, -1);
  // The hub learns of a deleted session from its node a moment later.
  EXPECT_TRUE(eventually([&] { return client.freeSlots(error) == 4; }))
      << "the sessions were deleted: " << error << readText(dir.file("program") + ".out")
      << readText(dir.file("program") + ".err");
}

TEST(BusyGridEndToEnd, AGridWithoutAFreeBrowserFailsTheAttemptWithItsReasonAndTheRunGoesOn) {
  if (std::string missing = LocalGrid::missingPrerequisite(); !missing.empty()) GTEST_SKIP() << missing;
  // The hub gives up on a queued request after a few seconds, as a busy Grid does.
  LocalGrid local({1, 1, 5});
  ASSERT_TRUE(local.started()) << local.failure();
  grid::GridClient client = clientOf(local);
  std::vector<std::string> holders;
  // On a busy machine a node may take longer to start its browser than the hub's short queue time
  // allows: each holder asks again until it has its browser (the bound only ends a hang).
  const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (holders.size() < 2 && std::chrono::steady_clock::now() < hang) {
    grid::GridFailure failure = grid::GridFailure::None;
    std::string error;
    auto session = client.newSession(grid::GridBrowsers::capabilities({"--headless"}),
                                     std::chrono::minutes(2), {}, failure, error);
    if (session) holders.push_back(session->id);
  }
  ASSERT_EQ(holders.size(), 2u);
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", 1, 200000);
  addPracticeAccount(dir, "102", 1, 200000);
  // Once the first attempt has failed for want of a browser, the Grid's browsers come free again.
  std::jthread release([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto records = journalRecords(dir);
      if (countOf(records, "101", journal::AttemptResult::Failed) > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const auto& id : holders) {
      std::string error;
      client.deleteSession(id, error);
    }
  });
  ProgramResult run = runOnGrid(dir, local.address(), {"--set", "编辑框_单账号上传=1"});
  release.request_stop();
  release.join();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::vector<journal::JournalRecord> records = journalRecords(dir);
  ASSERT_GE(countOf(records, "101", journal::AttemptResult::Failed), 1) << run.out;
  auto failed = std::find_if(records.begin(), records.end(),
                             [](const auto& r) { return r.result == journal::AttemptResult::Failed; });
  EXPECT_EQ(failed->cacheId, "101");
  EXPECT_EQ(failed->reason, run::FailureReason::NoPage);
  EXPECT_NE(failed->detail.find(grid::kNoFreeGridBrowser), std::string::npos) << failed->detail;
  // The next account's turn gets a browser once the Grid has one free again.
  EXPECT_EQ(countOf(records, "102", journal::AttemptResult::Published), 1) << run.out;
  std::string error;
  EXPECT_TRUE(eventually([&] { return client.freeSlots(error) == 2; })) << error;
}

// A Grid that takes the session request and never answers: the wait ends in the run's (scaled) time,
// before the give-up limit, with the reason the operator is told when the Grid has no browser.
TEST(SilentGridEndToEnd, AGridThatNeverAnswersFailsTheAttemptForWantOfABrowser) {
  LocalHttpServer silentGrid;
  SilentRoute silence;  // released before the server stops
  silentGrid.server().Post("/session", silence.handler());
  ASSERT_GT(silentGrid.start(), 0);
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", 1, 200000);
  ProgramResult run =
      runOnGrid(dir, "http://127.0.0.1:" + std::to_string(silentGrid.port()),
                {"--set", "编辑框_单账号上传=1", "--set", "选择框_自动放弃=真", "--set", "放弃秒=300"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(silence.waitArrived(std::chrono::seconds(0))) << "the Grid was asked for a browser";
  std::vector<journal::JournalRecord> records = journalRecords(dir);
  std::erase_if(records, [](const auto& r) { return r.result == journal::AttemptResult::Starting; });
  ASSERT_EQ(records.size(), 1u) << describeRecords(records);
  EXPECT_EQ(records[0].result, journal::AttemptResult::Failed) << describeRecords(records);
  EXPECT_EQ(records[0].reason, run::FailureReason::NoPage);
  EXPECT_EQ(records[0].step, "openEditor");
  EXPECT_NE(records[0].detail.find(grid::kNoFreeGridBrowser), std::string::npos) << records[0].detail;
  EXPECT_TRUE(std::filesystem::exists(dir.file("m101/视频1.mp4"))) << "the video is kept";
}

}  // namespace
}  // namespace vidrella::testing
