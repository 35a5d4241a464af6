// The real program, headless, on the practice platform, with accounts behind their own loopback proxies:
// each account's requests go through its own proxy only, an account without one goes direct, wrong
// credentials fail that account's attempt with the reason while the run goes on, and the health check
// names a proxy that does not answer.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>

#include "accounts/account_files.h"
#include "journal/journal_record.h"
#include "program_runner.h"
#include "temp_dir.h"
#include "test_proxies.h"

namespace vidrella::testing {
namespace {

std::vector<journal::JournalRecord> journalRecords(const TempDir& dir) {
  std::vector<journal::JournalRecord> records;
  if (!std::filesystem::exists(dir.file("logs"))) return records;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("logs"))) {
    if (!entry.path().filename().string().starts_with("journal-")) continue;
    std::string text = readText(entry.path().string());
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      if (auto record = journal::fromJsonLine(std::string_view(text).substr(start, end - start)))
        records.push_back(*record);
  }
  return records;
}

int countOf(const std::vector<journal::JournalRecord>& records, const std::string& id,
            journal::AttemptResult result) {
  return static_cast<int>(std::count_if(
      records.begin(), records.end(), [&](const auto& r) { return r.cacheId == id && r.result == result; }));
}

void addAccount(const TempDir& dir, const std::string& id, const std::string& proxy, int videos) {
  accounts::AccountFiles(dir.path()).create({"自动获取", dir.file("m" + id), id, proxy});
  for (int v = 1; v <= videos; ++v) {
    std::string name = "m" + id + "/视频" + std::to_string(v);
    dir.write(name + ".mp4", id + name + std::string(100000, 'v'));
    dir.write(name + ".jpg", "jpeg");
  }
}

// Publications that went through the proxy (the platform's publish call).
int publishCalls(const LoopbackHttpProxy& proxy) {
  std::vector<ProxiedRequest> log = proxy.log();
  return static_cast<int>(std::count_if(log.begin(), log.end(), [](const auto& r) {
    return r.method == "POST" && r.path == "/practice/api/publish" && r.authorised;
  }));
}

struct Finished {
  int exitCode = -1;
  std::string out;
};

Finished runToTheEnd(const TempDir& dir, const std::vector<std::string>& arguments) {
  Finished finished;
  pid_t program = startProgram(arguments, dir.file("program"));
  if (program <= 0) return finished;
  finished.exitCode = waitForExit(program, kProgramHangSeconds);
  if (finished.exitCode == -1) {
    kill(program, SIGKILL);
    waitForExit(program, 60);
  }
  finished.out = readText(dir.file("program") + ".out") + readText(dir.file("program") + ".err");
  return finished;
}

TEST(ProxyEndToEnd, EachAccountGoesThroughItsOwnProxyAndWrongCredentialsFailOnlyThatAccount) {
  LoopbackHttpProxy first("first-user", "first:pass");
  LoopbackHttpProxy second("second-user", "second@pass");
  ASSERT_GT(first.start(), 0);
  ASSERT_GT(second.start(), 0);
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  addAccount(dir, "101", "http://first-user:first%3Apass@" + first.address(), 2);
  addAccount(dir, "102", "http://second-user:second%40pass@" + second.address(), 2);
  addAccount(dir, "103", "", 2);
  addAccount(dir, "104", "http://second-user:wrong@" + second.address(), 1);

  Finished run =
      runToTheEnd(dir, {"--headless", "--start", "--practice", "--data-dir", dir.path(), "--time-scale",
                        "0.05", "--set", "选择框_自动循环=假", "--set", "单选框_选择视频_顺序=真", "--set",
                        "编辑框_单账号上传=2", "--set", "编辑框_并行账号数=2"});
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
    if (record.cacheId == "104") EXPECT_EQ(record.reason, run::FailureReason::ProxyAuthFailed) << run.out;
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
  addAccount(dir, "101", "http://" + address, 1);
  addAccount(dir, "102", "", 1);
  Finished check = runToTheEnd(
      dir, {"--headless", "--check-accounts", "--practice", "--data-dir", dir.path(), "--time-scale", "0.2"});
  EXPECT_EQ(check.exitCode, 1) << check.out;  // one account cannot publish
  EXPECT_NE(check.out.find("代理不可用"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("可以发布"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace vidrella::testing
