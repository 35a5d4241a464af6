// The real program, headless, on the practice platform, with accounts behind their own loopback proxies:
// each account's requests go through its own proxy only, an account without one goes direct, wrong
// credentials fail that account's attempt with the reason while the run goes on, and the health check
// names a proxy that does not answer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "practice_round.h"
#include "test_proxies.h"

namespace vidrella::testing {
namespace {

// Publications that went through the proxy (the platform's publish call).
int publishCalls(const LoopbackHttpProxy& proxy) {
  std::vector<ProxiedRequest> log = proxy.log();
  return static_cast<int>(std::count_if(log.begin(), log.end(), [](const auto& r) {
    return r.method == "POST" && r.path == "/practice/api/publish" && r.authorised;
  }));
}

TEST(ProxyEndToEnd, EachAccountGoesThroughItsOwnProxyAndWrongCredentialsFailOnlyThatAccount) {
  LoopbackHttpProxy first("first-user", "first:pass");
  LoopbackHttpProxy second("second-user", "second@pass");
  ASSERT_GT(first.start(), 0);
  ASSERT_GT(second.start(), 0);
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", 2, 100000, "http://first-user:first%3Apass@" + first.address());
  addPracticeAccount(dir, "102", 2, 100000, "http://second-user:second%40pass@" + second.address());
  addPracticeAccount(dir, "103", 2, 100000, "");
  addPracticeAccount(dir, "104", 1, 100000, "http://second-user:wrong@" + second.address());

  ProgramResult run =
      runProgram({"--headless", "--start", "--practice", "--data-dir", dir.path(), "--time-scale", "0.05",
                  "--set", "选择框_自动循环=假", "--set", "单选框_选择视频_顺序=真", "--set",
                  "编辑框_单账号上传=2", "--set", "编辑框_并行账号数=2"},
                 dir.path());
  run.out += run.err;  // every printed line, wherever it went
  ASSERT_EQ(run.exitCode, 0) << run.out;

  std::vector<journal::JournalRecord> records = journalRecords(dir);
  for (std::string id : {"101", "102", "103"})
    EXPECT_EQ(countOf(records, id, journal::AttemptResult::Published), 2) << id << "\n" << run.out;
  // Each proxy carried exactly its own account's publications: the direct account's went through neither.
  EXPECT_EQ(publishCalls(first), 2) << run.out;
  EXPECT_EQ(publishCalls(second), 2) << run.out;
  // Wrong credentials: the account's attempt fails with the reason; nothing of it went out.
  ASSERT_GE(countOf(records, "104", journal::AttemptResult::Failed), 1) << run.out;
  for (const auto& record : records)
    if (record.cacheId == "104" && record.result != journal::AttemptResult::Starting) {
      EXPECT_EQ(record.reason, run::FailureReason::ProxyAuthFailed) << run.out;
    }
  EXPECT_NE(run.out.find("代理认证失败"), std::string::npos) << run.out;
  // No password in what the program printed or journaled.
  std::string journal;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("logs")))
    if (entry.is_regular_file()) journal += readText(entry.path().string());
  for (std::string secret : {"first:pass", "first%3Apass", "second@pass", "second%40pass", ":wrong@"}) {
    EXPECT_EQ(run.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(journal.find(secret), std::string::npos) << secret;
  }
}

TEST(ProxyEndToEnd, TheHealthCheckNamesAProxyThatDoesNotAnswer) {
  LoopbackHttpProxy closed;
  ASSERT_GT(closed.start(), 0);
  std::string address = closed.address();
  closed.stop();  // nothing listens there any more
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addPracticeAccount(dir, "101", 1, 100000, "http://" + address);
  addPracticeAccount(dir, "102", 1, 100000, "");
  ProgramResult check = runProgram(
      {"--headless", "--check-accounts", "--practice", "--data-dir", dir.path(), "--time-scale", "0.2"},
      dir.path());
  check.out += check.err;
  EXPECT_EQ(check.exitCode, 1) << check.out;  // one account cannot publish
  EXPECT_NE(check.out.find("代理不可用"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("可以发布"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace vidrella::testing
