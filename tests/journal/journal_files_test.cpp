// Journal records and files: every field through a line and back, secrets masked, a line cut short by
// a crash skipped with a warning and never swallowing the next record, the report.

#include <gtest/gtest.h>

#include <fstream>

#include "common/file_util.h"
#include "journal/account_tally.h"
#include "journal/journal_files.h"
#include "journal/journal_report.h"
#include "journal/published_index.h"
#include "temp_dir.h"

namespace vidrella::journal {
namespace {

JournalRecord sample(std::string time = "2026-12-17 09:00:01",
                     AttemptResult result = AttemptResult::Published) {
  JournalRecord r;
  r.time = std::move(time);
  r.cacheId = "101";
  r.nickname = "灰鹭";
  r.videoPath = "/素材/第一集.mp4";
  r.size = 40000;
  r.sha256 = std::string(64, 'a');
  r.category = "体育/篮球";
  r.title = "第一集";
  r.result = result;
  r.reason = result == AttemptResult::Published ? run::FailureReason::None : run::FailureReason::QuotaUsedUp;
  r.step = result == AttemptResult::Published ? "" : "startUpload";
  r.detail = result == AttemptResult::Published ? "" : "strong=0";
  r.steps = {{"openEditor", 1500}, {"startUpload", 1000}, {"submitPublication", 2000}};
  r.evidence = result == AttemptResult::Published ? "" : "/run/logs/evidence/20261217-090001-101";
  return r;
}

TEST(JournalRecord, EveryFieldGoesThroughALineAndBack) {
  for (AttemptResult result :
       {AttemptResult::Published, AttemptResult::Failed, AttemptResult::GivenUp, AttemptResult::NoVideo,
        AttemptResult::Stopped, AttemptResult::AlreadyPublished, AttemptResult::Submitting}) {
    JournalRecord r = sample("2026-12-17 09:00:01", result);
    std::string line = toJsonLine(r);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    auto back = fromJsonLine(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(*back, r) << line;
  }
}

TEST(JournalRecord, EveryReasonHasAKeyThatReadsBack) {
  for (int i = 0; i <= static_cast<int>(run::FailureReason::AlreadyPublished); ++i) {
    auto reason = static_cast<run::FailureReason>(i);
    EXPECT_EQ(run::reasonFromKey(run::reasonKey(reason)), reason) << i;
  }
}

TEST(JournalRecord, SecretsAreMasked) {
  EXPECT_EQ(maskSecrets("strong=0"), "strong=0");
  std::string masked = maskSecrets("SUV=1702345; sid=abcdef123; token=zzz");
  EXPECT_EQ(masked.find("1702345"), std::string::npos) << masked;
  EXPECT_EQ(masked.find("abcdef123"), std::string::npos) << masked;
  EXPECT_EQ(masked.find("zzz"), std::string::npos) << masked;
  std::string cookie = maskSecrets("alert: Cookie: ppinf=secretvalue");
  EXPECT_EQ(cookie.find("secretvalue"), std::string::npos) << cookie;
}

class JournalFilesTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string logs_ = dir_.file("logs");
};

TEST_F(JournalFilesTest, RecordsGoToTheFileOfTheirDayAndReadBackInOrder) {
  JournalWriter writer(logs_);
  ASSERT_TRUE(writer.append(sample("2026-12-16 23:59:59")));
  ASSERT_TRUE(writer.append(sample("2026-12-17 00:00:01", AttemptResult::Failed)));
  EXPECT_TRUE(dir_.exists("logs/journal-2026-12-16.jsonl"));
  EXPECT_TRUE(dir_.exists("logs/journal-2026-12-17.jsonl"));
  auto all = readJournal(logs_);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].time, "2026-12-16 23:59:59");
  EXPECT_EQ(all[1], sample("2026-12-17 00:00:01", AttemptResult::Failed));
  auto since = readJournal(logs_, "2026-12-17");
  ASSERT_EQ(since.size(), 1u);
  EXPECT_EQ(since[0].time, "2026-12-17 00:00:01");
}

TEST_F(JournalFilesTest, ALineCutShortIsSkippedWithAWarningAndDoesNotSwallowTheNextRecord) {
  JournalWriter writer(logs_);
  ASSERT_TRUE(writer.append(sample("2026-12-17 09:00:01")));
  std::string file = journalFileOf(logs_, "2026-12-17");
  std::string line = toJsonLine(sample("2026-12-17 09:00:02"));
  {
    std::ofstream out(files::toFsPath(file), std::ios::binary | std::ios::app);
    out << line.substr(0, line.size() / 2);  // the crash
  }
  std::vector<std::string> warnings;
  auto read = readJournal(logs_, {}, [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(read.size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("line 2"), std::string::npos) << warnings[0];

  ASSERT_TRUE(writer.append(sample("2026-12-17 09:00:03")));
  warnings.clear();
  read = readJournal(logs_, {}, [&](const std::string& w) { warnings.push_back(w); });
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].time, "2026-12-17 09:00:03");
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(JournalFilesTest, AnEmptyOrMissingFolderReadsAsNoRecords) {
  EXPECT_TRUE(readJournal(logs_).empty());
  files::ensureDirectory(logs_);
  dir_.write("logs/journal-2026-12-17.jsonl", "");
  dir_.write("logs/other.txt", "{}");
  EXPECT_TRUE(readJournal(logs_).empty());
}

TEST(PublishedIndex, PublishedAndCutOffSubmissionsCountFailuresDoNot) {
  FileFingerprints prints;
  PublishedIndex index(prints);
  std::string a(64, 'a'), b(64, 'b'), c(64, 'c'), d(64, 'd');
  auto record = [](std::string sha, AttemptResult result, std::string step = "") {
    JournalRecord r = sample();
    r.sha256 = std::move(sha);
    r.result = result;
    r.step = std::move(step);
    return r;
  };
  index.note(record(a, AttemptResult::Published));
  index.note(record(b, AttemptResult::Submitting, "submitPublication"));  // then the crash
  index.note(record(c, AttemptResult::Submitting, "submitPublication"));
  index.note(record(c, AttemptResult::Failed, "submitPublication"));  // the page said no
  index.note(record(d, AttemptResult::Failed, "startUpload"));
  EXPECT_TRUE(index.publishedAt("101", a));
  EXPECT_FALSE(index.publishedAt("102", a)) << "another account may publish the same video";
  EXPECT_TRUE(index.publishedAt("101", b));
  EXPECT_FALSE(index.publishedAt("101", c));
  EXPECT_FALSE(index.publishedAt("101", d));
}

TEST_F(JournalFilesTest, ReportCountsPerAccountAsTableAndJson) {
  JournalWriter writer(logs_);
  writer.append(sample("2026-12-16 08:00:00"));
  writer.append(sample("2026-12-17 08:00:00"));
  writer.append(sample("2026-12-17 09:00:00", AttemptResult::Failed));
  JournalRecord other = sample("2026-12-17 10:00:00", AttemptResult::GivenUp);
  other.cacheId = "102";
  other.nickname = "白鹭";
  other.reason = run::FailureReason::GivenUp;
  writer.append(other);

  Report all = makeReport(dir_.path(), "");
  ASSERT_EQ(all.accounts.size(), 2u);
  EXPECT_EQ(all.accounts[0].published, 2);
  EXPECT_EQ(all.accounts[0].failed, 1);
  EXPECT_EQ(all.accounts[0].failedByReason.at("quota_0"), 1);
  EXPECT_EQ(all.accounts[0].lastSuccess, "2026-12-17 08:00:00");
  EXPECT_EQ(all.accounts[0].lastFailureEvidence, "/run/logs/evidence/20261217-090001-101");
  EXPECT_EQ(all.accounts[0].lastCategory, "体育/篮球");
  EXPECT_EQ(all.accounts[1].failedByReason.at("timed_out"), 1);

  Report since = makeReport(dir_.path(), "2026-12-17");
  EXPECT_EQ(since.accounts[0].published, 1);
  std::string table = reportTable(since);
  EXPECT_NE(table.find("since 2026-12-17"), std::string::npos) << table;
  EXPECT_NE(table.find("灰鹭"), std::string::npos) << table;
  EXPECT_NE(table.find("quota 0 1"), std::string::npos) << table;
  EXPECT_NE(table.find("/run/logs/evidence/20261217-090001-101"), std::string::npos) << table;
  auto json = nlohmann::json::parse(reportJson(since));
  EXPECT_EQ(json["accounts"][0]["id"], "101");
  EXPECT_EQ(json["accounts"][0]["published"], 1);
  EXPECT_EQ(json["accounts"][0]["failedByReason"]["quota_0"], 1);
  EXPECT_EQ(json["accounts"][1]["lastFailure"]["reason"], "timed_out");
}

}  // namespace
}  // namespace vidrella::journal
