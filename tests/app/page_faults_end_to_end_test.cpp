// The real program, headless, on a practice platform whose pages misbehave: a server error is loaded
// again and told as "HTTP 500" when it stays, a lost login and a verification end the account's turn with
// its status while the other account goes on, a video that did not go out stays in its folder, nothing
// goes out twice, and a verification's browser is left open for a person.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/sha256.h"
#include "journal/published_index.h"
#include "practice_round.h"

namespace vidrella::testing {
namespace {

using journal::AttemptResult;
using run::FailureReason;

constexpr int kVideos = 2;

struct PageFaultCase {
  const char* name;
  const char* faults;
  FailureReason reason;     // of every failed attempt
  const char* detailStart;  // of every failed attempt's detail
  const char* status;       // the account's status line after such an attempt ("" : none expected)
  int failedPerAccount;     // attempts that fail, each account
  bool allFail;             // no attempt publishes
};

std::ostream& operator<<(std::ostream& out, const PageFaultCase& c) {
  return out << c.name;
}

// Whether the program printed a line of the account starting with `status` (as "status（why）").
bool printedStatus(const std::string& out, const std::string& id, const std::string& status) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string date, time, account, nickname, text;
    words >> date >> time >> account >> nickname >> text;
    if (account == id && text.starts_with(status + "（")) return true;
  }
  return false;
}

std::vector<std::string> videosLeft(const TempDir& dir, const std::string& id) {
  std::vector<std::string> left;
  for (int v = 1; v <= kVideos; ++v)
    if (std::filesystem::exists(dir.file("m" + id + "/视频" + std::to_string(v) + ".mp4")))
      left.push_back(std::to_string(v));
  return left;
}

// The ledger's publications: each video's SHA-256, once per publication.
std::multiset<std::string> ledgerShas(const TempDir& dir) {
  std::multiset<std::string> shas;
  auto ledger = nlohmann::json::parse(readText(dir.file("practice/published.json")), nullptr, false);
  if (ledger.is_array())
    for (const auto& p : ledger) shas.insert(p["video"].value("sha256", ""));
  return shas;
}

std::vector<std::string> commonArguments(const TempDir& dir, const std::string& faults) {
  return {"--headless",
          "--start",
          "--practice",
          "--data-dir",
          dir.path(),
          "--time-scale",
          "0.05",
          "--practice-faults",
          faults,
          "--set",
          "单选框_选择视频_顺序=真",
          "--set",
          "编辑框_单账号上传=" + std::to_string(kVideos)};
}

// Ends the program, when it still runs, and every browser on the account's profile.
struct Reaper {
  pid_t pid;
  std::string profile;  // the browsers' --user-data-dir switch
  ~Reaper() {
    bool running = false;
    waitForExit(pid, 0, &running);
    if (running) {
      kill(pid, SIGTERM);
      if (waitForExit(pid, 60) == -1) kill(pid, SIGKILL);
      waitForExit(pid, 60);
    }
    for (pid_t browser : processesWithArgument(profile)) kill(browser, SIGKILL);
  }
};

class PageFaultsEndToEnd : public ::testing::TestWithParam<PageFaultCase> {};

TEST_P(PageFaultsEndToEnd, TheTypedReasonIsJournaledNothingIsLostOrPublishedTwiceAndTheOtherAccountGoesOn) {
  const PageFaultCase& c = GetParam();
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", kVideos, 100000);
  addPracticeAccount(dir, "102", kVideos, 100000);
  std::vector<std::string> arguments = commonArguments(dir, c.faults);
  arguments.insert(arguments.end(), {"--set", "选择框_自动循环=假"});
  ProgramResult run = runProgram(arguments, dir.path());
  run.out += run.err;
  ASSERT_EQ(run.exitCode, 0) << run.out;

  std::vector<journal::JournalRecord> records = journalRecords(dir);
  std::multiset<std::string> ledger = ledgerShas(dir);
  EXPECT_EQ(std::set<std::string>(ledger.begin(), ledger.end()).size(), ledger.size()) << "nothing twice";
  int published = 0;
  for (std::string id : {"101", "102"}) {
    SCOPED_TRACE(id);
    int failed = 0;
    for (const auto& r : records) {
      if (r.cacheId != id || r.result != AttemptResult::Failed) continue;
      ++failed;
      EXPECT_EQ(run::reasonKey(r.reason), run::reasonKey(c.reason)) << describeRecords(records);
      EXPECT_TRUE(r.detail.starts_with(c.detailStart)) << describeRecords(records);
    }
    int ok = countOf(records, id, AttemptResult::Published);
    published += ok;
    EXPECT_EQ(failed, c.failedPerAccount) << describeRecords(records) << run.out;
    if (c.allFail) {
      EXPECT_EQ(ok, 0) << describeRecords(records);
    }
    // Every video that did not go out is still in its folder.
    EXPECT_EQ(static_cast<int>(videosLeft(dir, id).size()), kVideos - ok) << describeRecords(records);
    if (*c.status) {
      EXPECT_TRUE(printedStatus(run.out, id, c.status)) << run.out;
    }
  }
  EXPECT_EQ(static_cast<int>(ledger.size()), published) << describeRecords(records);
  for (std::string id : {"101", "102"})
    EXPECT_TRUE(processesWithArgument("--user-data-dir=" + dir.file("huancun/tavro" + id)).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageFaultsEndToEnd,
    ::testing::Values(
        // Every load answers 500: each attempt loads the page four times, then fails as what it was.
        PageFaultCase{"ServerErrorThatStays", "http500=1", FailureReason::ErrorPage, "HTTP 500 at ",
                      "上传失败", kVideos, true},
        // After its publication the account's login is lost: its next attempt meets the login page and
        // ends the turn.
        PageFaultCase{"LostLogin", "logout=1", FailureReason::NotLoggedIn, "login page at ", "未登录", 1,
                      false},
        // The first load of the add-video page is a verification: the turn ends at once.
        PageFaultCase{"Verification", "verify=1", FailureReason::VerificationRequired,
                      "verification page at ", "需要人工验证", 1, true}),
    [](const ::testing::TestParamInfo<PageFaultCase>& param) { return std::string(param.param.name); });

// A server error that comes and goes is loaded again: every video goes out once.
TEST(PageFaultsEndToEndRetry, AServerErrorThatGoesAwayIsLoadedAgainAndEveryVideoGoesOutOnce) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", kVideos, 100000);
  std::vector<std::string> arguments = commonArguments(dir, "http500=0.4,seed=3");
  arguments.insert(arguments.end(), {"--set", "选择框_自动循环=假"});
  ProgramResult run = runProgram(arguments, dir.path());
  run.out += run.err;
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::vector<journal::JournalRecord> records = journalRecords(dir);
  std::multiset<std::string> ledger = ledgerShas(dir);
  EXPECT_EQ(std::set<std::string>(ledger.begin(), ledger.end()).size(), ledger.size()) << "nothing twice";
  int published = countOf(records, "101", AttemptResult::Published);
  EXPECT_EQ(static_cast<int>(ledger.size()), published);
  EXPECT_EQ(static_cast<int>(videosLeft(dir, "101").size()), kVideos - published);
  for (const auto& r : records) {
    if (r.result == AttemptResult::Failed) {
      EXPECT_EQ(r.reason, FailureReason::ErrorPage) << describeRecords(records);
    }
  }
  EXPECT_GE(published, 1) << describeRecords(records) << run.out;
  EXPECT_NE(run.out.find("秒后第1次重试"), std::string::npos) << "a load was tried again\n" << run.out;
}

// The verification's browser stays open for a person; the account's next turn finds it still showing the
// verification and ends at once without opening another, while the other account's turns go on.
TEST(PageFaultsEndToEndVerification, TheBrowserIsLeftOpenAndTheNextTurnTakesItUp) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", kVideos, 100000);
  addPracticeAccount(dir, "102", kVideos, 100000);
  const std::string profile = "--user-data-dir=" + dir.file("huancun/tavro101");
  std::vector<std::string> arguments = commonArguments(dir, "verify=1");
  arguments.insert(arguments.end(), {"--set", "选择框_自动循环=真"});
  pid_t program = startProgram(arguments, dir.file("program"));
  ASSERT_GT(program, 0);
  // Whatever the test finds, neither the program nor the browser left for a person outlives it.
  Reaper reaper{program, profile};

  auto verifications = [&](const std::string& id) {
    int n = 0;
    for (const auto& r : journalRecords(dir))
      n += r.cacheId == id && r.reason == FailureReason::VerificationRequired;
    return n;
  };
  auto waitFor = [](const std::function<bool()>& done) {
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done() && std::chrono::steady_clock::now() < hang)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
  };
  // 101's first turn ends on the verification; 102's turn follows with 101's browser still open.
  ASSERT_TRUE(waitFor([&] { return verifications("101") >= 1 && verifications("102") >= 1; }))
      << readText(dir.file("program") + ".out");
  std::vector<pid_t> leftOpen = processesWithArgument(profile);
  EXPECT_FALSE(leftOpen.empty()) << "101's browser is left for a person";
  // The next round's turn of 101 finds the same browser still showing the verification.
  ASSERT_TRUE(waitFor([&] { return verifications("101") >= 2; })) << readText(dir.file("program") + ".out");
  std::vector<pid_t> stillOpen = processesWithArgument(profile);
  EXPECT_FALSE(stillOpen.empty());
  for (pid_t pid : stillOpen)
    EXPECT_NE(std::find(leftOpen.begin(), leftOpen.end(), pid), leftOpen.end()) << "the same browser";

  kill(program, SIGTERM);
  int exitCode = waitForExit(program, kProgramHangSeconds);
  std::string out = readText(dir.file("program") + ".out");
  EXPECT_NE(exitCode, -1) << out;
  EXPECT_TRUE(printedStatus(out, "101", "需要人工验证")) << out;
  EXPECT_TRUE(ledgerShas(dir).empty());
  EXPECT_EQ(videosLeft(dir, "101").size(), static_cast<std::size_t>(kVideos));
  EXPECT_EQ(countOf(journalRecords(dir), "101", AttemptResult::Published), 0);
}

// The account's browser is killed while its upload stalls half way: nothing reached the publish button,
// so the attempt is a plain failure and the video stays in its folder, in use for the next run.
TEST(PageFaultsEndToEndKill, ABrowserKilledWhileTheUploadStallsIsAPlainFailure) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", 1, 100000);
  const std::string profile = "--user-data-dir=" + dir.file("huancun/tavro101");
  pid_t program =
      startProgram({"--headless", "--start", "--practice", "--data-dir", dir.path(), "--time-scale", "0.05",
                    "--practice-faults", "stall=1,stall-percent=50", "--set", "编辑框_单账号上传=1", "--set",
                    "选择框_自动循环=假", "--set", "选择框_自动放弃=真", "--set", "放弃秒=3600"},
                   dir.file("program"));
  ASSERT_GT(program, 0);
  Reaper reaper{program, profile};

  // Once the nickname is in the account's file the page is the add-video page; the form is filled and
  // the stalled upload followed a few seconds after.
  const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  auto publishing = [&] {
    return accounts::AccountFiles::readForList({dir.file("data/list/101.json"), "101"}).nickname !=
           "自动获取";
  };
  while (!publishing() && std::chrono::steady_clock::now() < hang)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(publishing()) << readText(dir.file("program") + ".out");
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::vector<pid_t> browser = processesWithArgument(profile);
  ASSERT_FALSE(browser.empty());
  for (pid_t pid : browser) kill(pid, SIGKILL);

  int exitCode = waitForExit(program, kProgramHangSeconds);
  std::string out = readText(dir.file("program") + ".out");
  ASSERT_EQ(exitCode, 0) << out;
  std::vector<journal::JournalRecord> records = journalRecords(dir);
  EXPECT_EQ(countOf(records, "101", AttemptResult::Failed), 1) << describeRecords(records);
  EXPECT_EQ(countOf(records, "101", AttemptResult::Unconfirmed), 0) << describeRecords(records);
  EXPECT_EQ(countOf(records, "101", AttemptResult::Submitting), 0) << describeRecords(records);
  for (const auto& r : records) {
    if (r.result == AttemptResult::Failed) {
      EXPECT_EQ(r.reason, FailureReason::BrowserGone);
    }
  }
  EXPECT_EQ(out.find(run::kUnconfirmedStatus), std::string::npos) << out;
  EXPECT_TRUE(ledgerShas(dir).empty());
  EXPECT_EQ(videosLeft(dir, "101"), std::vector<std::string>{"1"});
  journal::PublicationMarks marks;
  for (const auto& r : records) marks.note(r);
  ASSERT_FALSE(records.empty());
  EXPECT_FALSE(marks.of("101", records.back().sha256).has_value()) << "the video stays in use";
}

}  // namespace
}  // namespace vidrella::testing
