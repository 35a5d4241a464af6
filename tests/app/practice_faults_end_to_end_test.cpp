// The real program, headless, on a practice platform that misbehaves (--practice-faults): whatever the
// platform does, every attempt ends with a typed reason or a publication, a failure leaves its evidence,
// a video that did not go out stays in its folder, nothing goes out twice, the round ends and no browser
// is left running.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "common/sha256.h"
#include "practice_round.h"

namespace vidrella::testing {
namespace {

using journal::AttemptResult;

struct FaultCase {
  const char* name;
  const char* faults;
  int minPublished;  // what a sound program still publishes through this fault
  int maxPublished;
  std::vector<std::string> sets;  // further --set options
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
  return out << c.name;
}

class PracticeFaultsEndToEnd : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PracticeFaultsEndToEnd, EveryAttemptEndsTypedNothingIsLostOrPublishedTwiceAndTheRoundEnds) {
  const FaultCase& fault = GetParam();
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  constexpr int kVideos = 2;
  addPracticeAccount(dir, "101", kVideos, 100000);
  // What each video held, by SHA-256, before the round.
  std::map<std::string, std::string> videos;  // sha256 -> path
  for (int v = 1; v <= kVideos; ++v) {
    const std::string path = dir.file("m101/视频" + std::to_string(v) + ".mp4");
    videos[sha256OfFile(path)] = path;
  }

  std::vector<std::string> arguments = {"--headless",
                                        "--start",
                                        "--practice",
                                        "--data-dir",
                                        dir.path(),
                                        "--time-scale",
                                        "0.05",
                                        "--practice-faults",
                                        fault.faults,
                                        "--set",
                                        "选择框_自动循环=假",
                                        "--set",
                                        "单选框_选择视频_顺序=真",
                                        "--set",
                                        "编辑框_单账号上传=" + std::to_string(kVideos)};
  for (const std::string& set : fault.sets) arguments.insert(arguments.end(), {"--set", set});
  ProgramResult run = runProgram(arguments, dir.path());
  run.out += run.err;
  ASSERT_FALSE(run.timedOut) << "the round did not end\n" << run.out;
  EXPECT_EQ(run.exitCode, 0) << run.out;

  const std::vector<journal::JournalRecord> records = journalRecords(dir);
  const std::string journal = describeRecords(records);
  ASSERT_FALSE(records.empty()) << run.out;

  // Every attempt ends: a record noted as it starts or before the publish button is followed by the
  // attempt's last one, and every failure names its reason and has its evidence folder.
  std::map<std::string, AttemptResult> lastOf;  // by video
  for (const auto& r : records) {
    lastOf[r.videoPath] = r.result;
    if (r.result == AttemptResult::Published || r.result == AttemptResult::NoVideo ||
        r.result == AttemptResult::Starting || r.result == AttemptResult::Submitting)
      continue;
    EXPECT_NE(r.reason, run::FailureReason::None) << journal;
    if (r.result == AttemptResult::Failed || r.result == AttemptResult::GivenUp) {
      EXPECT_FALSE(r.evidence.empty()) << journal;
      EXPECT_TRUE(std::filesystem::is_directory(r.evidence)) << r.evidence << "\n" << journal;
    }
  }
  for (const auto& [video, result] : lastOf)
    EXPECT_TRUE(result != AttemptResult::Starting && result != AttemptResult::Submitting)
        << video << "\n" << journal;

  // Nothing went out twice; what did not go out is still in its folder.
  const auto ledger = nlohmann::json::parse(readText(dir.file("practice/published.json")), nullptr, false);
  std::multiset<std::string> published;
  if (ledger.is_array())
    for (const auto& p : ledger) published.insert(p["video"].value("sha256", ""));
  for (const auto& sha : published) EXPECT_EQ(published.count(sha), 1u) << sha << "\n" << journal;
  for (const auto& [sha, path] : videos) {
    if (!published.count(sha)) {
      EXPECT_TRUE(std::filesystem::exists(path)) << path << "\n" << journal;
    }
  }
  const int publications = static_cast<int>(published.size());
  EXPECT_GE(publications, fault.minPublished) << journal << run.out;
  EXPECT_LE(publications, fault.maxPublished) << journal << run.out;
  EXPECT_EQ(countOf(records, "101", AttemptResult::Published), publications) << journal;

  EXPECT_TRUE(processesWithArgument("--user-data-dir=" + dir.file("huancun/tavro101")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PracticeFaultsEndToEnd,
    ::testing::Values(
        // Pages that take a minute of the platform's time still load.
        FaultCase{"slow", "slow=1,slow-seconds=60", 2, 2, {}},
        // An upload that never finishes is given up; nothing went out.
        FaultCase{"stall", "stall=1,stall-percent=40", 0, 0, {"选择框_自动放弃=真", "放弃秒=60"}},
        // A minute of "文件处理中..." after 100 % is waited out.
        FaultCase{"spinner", "spinner=1,spinner-seconds=60", 2, 2, {}},
        FaultCase{"hidden_list", "hidden-list=1", 2, 2, {}},
        // Each load of the add-video page opens an alert or a confirm at one of its steps.
        FaultCase{"dialog", "dialog=1,seed=3", 0, 2, {}}, FaultCase{"query", "query=1", 2, 2, {}},
        // One publication a day: the second attempt meets the used-up quota.
        FaultCase{"quota", "quota=1", 1, 1, {}},
        // The first click on the publish button does nothing.
        FaultCase{"publish_clicks", "publish-clicks=2", 0, 2, {}}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

TEST(PracticeFaultsCommandLine, ARefusedListEndsTheProgramBeforeAnythingStarts) {
  TempDir dir;
  ProgramResult run = runProgram({"--headless", "--start", "--practice", "--data-dir", dir.path(),
                                  "--practice-faults", "slow=0.5,stall=2"},
                                 dir.path());
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("\"stall=2\""), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("practice")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("data")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("logs")));
}

}  // namespace
}  // namespace vidrella::testing
