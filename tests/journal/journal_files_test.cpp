// Journal records and files: every field through a line and back, secrets masked, a line cut short by
// a crash skipped with a warning and never swallowing the next record, the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "accounts/account_files.h"
#include "common/file_util.h"
#include "common/sha256.h"
#include "journal/account_tally.h"
#include "journal/journal_files.h"
#include "journal/journal_report.h"
#include "journal/published_index.h"
#include "temp_dir.h"

namespace vidrella::journal {
namespace {

// Builds a record whose dependent fields agree with the result: Published leaves reason, step,
// detail and evidence blank, while any other result gets a quota failure in startUpload. Tests
// that need another step or reason must overwrite those fields afterwards. Account, path and hash
// stay the same whatever the arguments, so two samples count as the same video of the same
// account.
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
        AttemptResult::Stopped, AttemptResult::AlreadyPublished, AttemptResult::Submitting,
        AttemptResult::Unconfirmed}) {
    JournalRecord r = sample("2026-12-17 09:00:01", result);
    r.identity = "3f9a0c7e5b1d42e8a6c0f4b2d8e1a7c3";
    r.passedOver = result == AttemptResult::Failed;
    std::string line = toJsonLine(r);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("passed_over") != std::string::npos, r.passedOver) << "only a passing over says so";
    auto back = fromJsonLine(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(*back, r) << line;
  }
}

TEST(JournalRecord, EveryReasonHasAKeyThatReadsBack) {
  for (int i = 0; i <= static_cast<int>(run::FailureReason::AccountFileUnreadable); ++i) {
    auto reason = static_cast<run::FailureReason>(i);
    EXPECT_EQ(run::reasonFromKey(run::reasonKey(reason)), reason) << i;
  }
}

// Earlier versions wrote "failed" for a publish button clicked without the platform's answer.
TEST(JournalRecord, AFailureOfEarlierVersionsAfterTheClickReadsAsUnconfirmed) {
  struct Case {
    std::string step, reason, result;
    AttemptResult readAs;
  };
  // Step, reason and result must all match before a record is reinterpreted. The last three rows
  // each break one condition: a missing element means no click took place, followProgress is
  // another step, and given_up is not "failed", so these keep the result they were written with.
  for (const Case& c :
       {Case{"submitPublication", "first_page_not_reached", "failed", AttemptResult::Unconfirmed},
        Case{"submitPublication", "dialog", "failed", AttemptResult::Unconfirmed},
        Case{"submitPublication", "element_not_found", "failed", AttemptResult::Failed},
        Case{"followProgress", "first_page_not_reached", "failed", AttemptResult::Failed},
        Case{"submitPublication", "timed_out", "given_up", AttemptResult::GivenUp}}) {
    // The line is built by hand because toJsonLine writes today's results, and the subject here is
    // how old text is read.
    std::string line = R"({"time":"2026-12-01 10:00:00","id":"101","video":"/m/a.mp4","sha256":")" +
                       std::string(64, 'a') + R"(","result":")" + c.result + R"(","reason":")" + c.reason +
                       R"(","step":")" + c.step + R"("})";
    auto read = fromJsonLine(line);
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(resultKey(read->result), resultKey(c.readAs)) << line;
  }
}

TEST(JournalRecord, ARecordOfEarlierVersionsBelongsToTheAccountOfItsCacheId) {
  auto read = fromJsonLine(R"({"time":"2026-12-01 10:00:00","id":"101","result":"published"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->identity, "");
  EXPECT_EQ(read->account(), "101");
  read->identity = "3f9a0c7e5b1d42e8a6c0f4b2d8e1a7c3";
  EXPECT_EQ(read->account(), read->identity);
}

// Checks both directions: a harmless key=value such as strong=0 must survive, as it is useful in a
// failure's detail, while the values of session-like keys and of a Cookie header inside longer
// text must vanish. The checks look for the absence of the values, so the form of the mask may
// change freely.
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
  // Must stay declared before logs_, whose initializer calls it; members are initialized in
  // declaration order.
  testing::TempDir dir_;
  std::string logs_ = dir_.file("logs");
};

// The two records lie two seconds apart across midnight, so the file is chosen by the date in the
// record's own time, not by the clock at the moment of writing.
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
  // The bound is a bare date and is inclusive: it drops 23:59:59 of the 16th and keeps 00:00:01 of
  // the 17th.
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
    // Writes past the JournalWriter to leave half a record with no newline at its end. The
    // enclosing block closes the stream, so the bytes are in the file before it is read.
    std::ofstream out(files::toFsPath(file), std::ios::binary | std::ios::app);
    out << line.substr(0, line.size() / 2);  // the crash
  }
  std::vector<std::string> warnings;
  auto read = readJournal(logs_, {}, [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(read.size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("line 2"), std::string::npos) << warnings[0];

  // The file now ends in the middle of a line, so the writer has to begin a new one first. Glued
  // to the fragment, this record would be lost with it; instead two records read back and the
  // fragment still gives its single warning.
  ASSERT_TRUE(writer.append(sample("2026-12-17 09:00:03")));
  warnings.clear();
  read = readJournal(logs_, {}, [&](const std::string& w) { warnings.push_back(w); });
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].time, "2026-12-17 09:00:03");
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(JournalFilesTest, ConsoleRecordsShareTheDayFileAndNoReaderOfAttemptsTakesThem) {
  JournalWriter writer(logs_);
  ASSERT_TRUE(writer.append(sample("2026-12-17 09:00:01")));
  ASSERT_TRUE(writer.append(ConsoleRecord{"2026-12-17 09:00:02", "", "start", "192.168.1.5", ""}));
  ASSERT_TRUE(writer.append(ConsoleRecord{"2026-12-17 09:00:03", "101", "click", "192.168.1.5", "press ok"}));
  ASSERT_TRUE(writer.append(sample("2026-12-17 09:00:04", AttemptResult::Failed)));
  const std::string file = dir_.read("logs/journal-2026-12-17.jsonl");
  EXPECT_NE(file.find(R"({"time":"2026-12-17 09:00:03","kind":"console","id":"101","action":"click",)"
                      R"("client":"192.168.1.5","detail":"press ok"})"),
            std::string::npos)
      << file;

  std::vector<std::string> warnings;
  const auto read = readJournal(logs_, {}, [&](const std::string& w) { warnings.push_back(w); });
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].time, "2026-12-17 09:00:01");
  EXPECT_EQ(read[1].time, "2026-12-17 09:00:04");
  EXPECT_TRUE(warnings.empty()) << warnings.front();

  AccountTally tally;
  for (const JournalRecord& record : read) tally.add(record);
  EXPECT_EQ(tally.of("101").published, 1);
  EXPECT_EQ(tally.of("101").failed, 1);
  // A record of another kind is never an attempt, whatever fields it carries.
  EXPECT_EQ(fromJsonLine(R"({"kind":"console","id":"101","result":"published","sha256":"aa"})"),
            std::nullopt);
}

TEST_F(JournalFilesTest, AnEmptyOrMissingFolderReadsAsNoRecords) {
  EXPECT_TRUE(readJournal(logs_).empty());
  files::ensureDirectory(logs_);
  dir_.write("logs/journal-2026-12-17.jsonl", "");
  dir_.write("logs/other.txt", "{}");
  EXPECT_TRUE(readJournal(logs_).empty());
}

#ifndef _WIN32
// A FIFO without a writer blocks whoever opens it for reading: the journal passes it over by name, and
// an append never writes a record into it.
TEST_F(JournalFilesTest, AFifoNamedLikeADayFileIsPassedOverWithAWarningAndNeverWritten) {
  JournalWriter writer(logs_);
  ASSERT_TRUE(writer.append(sample("2026-12-17 09:00:01")));
  std::string fifo = journalFileOf(logs_, "2026-12-18");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  files::ensureDirectory(dir_.file("logs/journal-2026-12-19.jsonl"));

  std::vector<std::string> warnings;
  auto reading = std::async(std::launch::async, [&] {
    return readJournal(logs_, {}, [&](const std::string& w) { warnings.push_back(w); });
  });
  if (reading.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked read end
    if (unblock >= 0) ::close(unblock);
    FAIL() << "reading the journal blocked on a FIFO";
  }
  EXPECT_EQ(reading.get().size(), 1u);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "journal-2026-12-18.jsonl: not a regular file (a pipe or a device?), passed over");
  EXPECT_EQ(warnings[1], "journal-2026-12-19.jsonl: not a regular file (a pipe or a device?), passed over");

  int keepOpen = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // a reader, so a write would not block
  EXPECT_FALSE(writer.append(sample("2026-12-18 09:00:00")));
  char byte = 0;
  EXPECT_EQ(::read(keepOpen, &byte, 1), 0) << "a record went into the FIFO";
  ::close(keepOpen);
}
#endif

TEST_F(JournalFilesTest, LinesLongerThanAReadPieceAndALastLineWithoutBreakReadWhole) {
  JournalRecord big = sample("2026-12-17 09:00:01");
  big.title = std::string(200'000, 'x');
  files::ensureDirectory(logs_);
  dir_.write("logs/journal-2026-12-17.jsonl", toJsonLine(sample("2026-12-17 08:00:00")) + "\r\n" +
                                                  toJsonLine(big) + "\n" +
                                                  toJsonLine(sample("2026-12-17 10:00:00")));
  auto read = readJournal(logs_);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1], big);
  EXPECT_EQ(read[2].time, "2026-12-17 10:00:00");
}

// Each case is one video's records in journal order and what the index then says about it.
TEST(PublishedIndex, PublishedConfirmsClicksWithoutAnAnswerAndCutOffsMayHaveGoneOutFailuresDoNot) {
  using R = AttemptResult;
  struct Record {
    R result;
    std::string step;
    run::FailureReason reason = run::FailureReason::None;
  };
  enum class Says { Nothing, Confirmed, Unconfirmed };
  struct Case {
    std::string what;
    std::vector<Record> records;
    Says says;
  };
  const std::string sub = "submitPublication";
  const auto gone = run::FailureReason::BrowserGone;
  const auto noFirstPage = run::FailureReason::FirstPageNotReached;
  // Submitting is noted before the publish button is clicked, so what follows decides the outcome.
  // ElementNotFound proves there was no click and clears it; BrowserGone, Stopped or no further
  // record leave the outcome open. A failure can clear just its own attempt: after an earlier
  // Unconfirmed, a new Submitting and Failed pair still leaves the video unconfirmed, and a
  // Published record is what settles it.
  for (const Case& c : {
           Case{"published", {{R::Submitting, sub}, {R::Published, sub}}, Says::Confirmed},
           Case{"crash after the button", {{R::Submitting, sub}}, Says::Unconfirmed},
           Case{"clicked, no answer",
                {{R::Submitting, sub}, {R::Unconfirmed, sub, noFirstPage}},
                Says::Unconfirmed},
           Case{"no button",
                {{R::Submitting, sub}, {R::Failed, sub, run::FailureReason::ElementNotFound}},
                Says::Nothing},
           Case{"failed before the button", {{R::Failed, "startUpload"}}, Says::Nothing},
           Case{"stopped in the publish step", {{R::Submitting, sub}, {R::Stopped, sub}}, Says::Unconfirmed},
           Case{"browser gone in the publish step",
                {{R::Submitting, sub}, {R::Failed, sub, gone}},
                Says::Unconfirmed},
           Case{"a later failure does not settle an unconfirmed one",
                {{R::Unconfirmed, sub, noFirstPage},
                 {R::Submitting, sub},
                 {R::Failed, sub},
                 {R::Failed, "startUpload"}},
                Says::Unconfirmed},
           Case{"nor does a later cut-off crash's failure",
                {{R::Submitting, sub}, {R::Stopped, sub}, {R::Failed, "startUpload"}},
                Says::Unconfirmed},
           Case{"a later publication confirms it",
                {{R::Unconfirmed, sub, noFirstPage}, {R::Published, sub}},
                Says::Confirmed},
       }) {
    SCOPED_TRACE(c.what);
    FileFingerprints prints;
    PublishedIndex index(prints);
    std::string sha(64, 'a');
    for (const Record& r : c.records) {
      // Account and hash come from sample() and are equal for each record, so the whole list
      // speaks about one video of account 101.
      JournalRecord record = sample();
      record.result = r.result;
      record.step = r.step;
      record.reason = r.reason;
      index.note(record);
    }
    auto said = index.publishedAt("101", sha);
    // Entries are looked up by account and hash together, so the same hash under 102 must find
    // nothing, whatever the case says about 101.
    EXPECT_FALSE(index.publishedAt("102", sha)) << "another account may publish the same video";
    switch (c.says) {
      case Says::Nothing:
        EXPECT_FALSE(said);
        break;
      case Says::Confirmed:
        ASSERT_TRUE(said);
        EXPECT_TRUE(said->confirmed);
        break;
      case Says::Unconfirmed:
        ASSERT_TRUE(said);
        EXPECT_FALSE(said->confirmed);
        // The text looked for means "possibly published": an unconfirmed entry is returned like a
        // confirmed one and differs in its flag and in this wording.
        EXPECT_NE(said->when.find("可能已发布"), std::string::npos) << said->when;
        break;
    }
  }
}

// The check asks the account files which account has the cache id now; a mark is that account's only.
TEST(PublishedIndex, AMarkBelongsToTheAccountThatMadeItNotToItsCacheId) {
  vidrella::testing::TempDir dir;
  accounts::AccountFiles files(dir.path());
  FileFingerprints prints;
  PublishedIndex index(prints, [&files](const std::string& id) { return files.identityOf(id); });
  std::string video = dir.write("m/clip.mp4", "the same video");
  auto publishedBy = [&](const std::string& id, const std::string& identity) {
    JournalRecord record = sample();
    record.cacheId = id;
    record.identity = identity;
    record.sha256 = sha256OfFile(video);
    index.note(record);
  };
  enum class Says { Nothing, Confirmed, Unconfirmed };
  auto says = [&](const std::string& id) {
    std::optional<run::EarlierPublication> earlier = index.publishedBefore(id, video);
    return !earlier ? Says::Nothing : earlier->confirmed ? Says::Confirmed : Says::Unconfirmed;
  };

  ASSERT_TRUE(files.create({"自动获取", "", "100"}));
  publishedBy("100", files.identityOf("100"));
  EXPECT_EQ(says("100"), Says::Confirmed) << "its own publication";
  ASSERT_TRUE(files.remove("100"));
  ASSERT_TRUE(files.create({"自动获取", "", "100"}));
  EXPECT_EQ(says("100"), Says::Nothing) << "a new account on the deleted one's id";

  // Records of earlier versions carry no identity: an account file of those versions (no identity
  // either) takes them as its own; an account created since cannot have made them.
  dir.write("data/list/101.json", R"({"昵称":"甲"})");
  publishedBy("101", "");
  EXPECT_EQ(says("101"), Says::Confirmed) << "an account of an earlier version";
  ASSERT_TRUE(files.create({"自动获取", "", "102"}));
  publishedBy("102", "");
  EXPECT_EQ(says("102"), Says::Nothing) << "an account created after the record";

  // Without its file the account cannot be told: the video is held back, never disposed of.
  publishedBy("103", "5b2e9d0c1a7f43e6b8d4c2a0f9e7b1d3");
  EXPECT_EQ(says("103"), Says::Unconfirmed);
  EXPECT_EQ(says("104"), Says::Nothing);
}

TEST_F(JournalFilesTest, ReportListsTheVideosThatMayHaveGoneOut) {
  JournalWriter writer(logs_);
  JournalRecord unconfirmed = sample("2026-12-17 08:00:00", AttemptResult::Unconfirmed);
  unconfirmed.step = "submitPublication";
  unconfirmed.reason = run::FailureReason::FirstPageNotReached;
  writer.append(unconfirmed);
  JournalRecord cut = sample("2026-12-17 09:00:00", AttemptResult::Submitting);
  // The hash is still the one used by account 101, so the two entries stay apart by account.
  cut.cacheId = "102";
  cut.videoPath = "/素材/第二集.mp4";
  writer.append(cut);  // then the crash
  JournalRecord settled = sample("2026-12-17 10:00:00", AttemptResult::Unconfirmed);
  // The path equals that of the first record, so the hash alone makes this another video. With the
  // default hash, the publication below would settle the 08:00 record too.
  settled.sha256 = std::string(64, 'c');
  writer.append(settled);
  settled.result = AttemptResult::Published;  // published later after all
  writer.append(settled);

  // Takes the folder that contains logs, not logs_ itself.
  Report report = makeReport(dir_.path(), "");
  ASSERT_EQ(report.uncertain.size(), 2u);
  EXPECT_EQ(report.uncertain[0].videoPath, "/素材/第一集.mp4");
  EXPECT_EQ(report.uncertain[0].cacheId, "101");
  EXPECT_EQ(report.uncertain[0].time, "2026-12-17 08:00:00");
  EXPECT_EQ(report.uncertain[1].cacheId, "102");
  // This counts attempts, not open videos: the 08:00 and 10:00 records both count, although the
  // second video was published later and is absent from the uncertain list.
  EXPECT_EQ(report.accounts[0].unconfirmed, 2);
  std::string table = reportTable(report);
  EXPECT_NE(table.find("2 video(s) may have gone out"), std::string::npos) << table;
  EXPECT_NE(table.find("2026-12-17 08:00:00  account 101 (灰鹭)  /素材/第一集.mp4  [first page not reached]"),
            std::string::npos)
      << table;
  // The cut record still carries the quota reason from sample(), so this text has to come from its
  // Submitting result and not from the reason.
  EXPECT_NE(table.find("/素材/第二集.mp4  [cut off after the publish button]"), std::string::npos) << table;
  auto json = nlohmann::json::parse(reportJson(report));
  EXPECT_EQ(json["accounts"][0]["unconfirmed"], 2);
  ASSERT_EQ(json["unconfirmedVideos"].size(), 2u);
  EXPECT_EQ(json["unconfirmedVideos"][0]["video"], "/素材/第一集.mp4");
  EXPECT_EQ(json["unconfirmedVideos"][0]["reason"], "first_page_not_reached");
  EXPECT_EQ(json["unconfirmedVideos"][1]["id"], "102");
}

TEST_F(JournalFilesTest, ReportListsTheVideosARunPassedOverAfterThePageRefusedThem) {
  JournalWriter writer(logs_);
  JournalRecord refused = sample("2026-12-17 08:00:00", AttemptResult::Failed);
  refused.reason = run::FailureReason::ElementNotFound;
  refused.step = "submitPublication";
  writer.append(refused);  // the first two refusals
  writer.append(refused);
  refused.time = "2026-12-17 08:10:00";
  refused.passedOver = true;
  writer.append(refused);
  JournalRecord other = sample("2026-12-17 09:00:00", AttemptResult::GivenUp);
  other.cacheId = "102";
  other.nickname = "";
  other.videoPath = "/素材/第二集\x1b[2J.mp4";
  other.sha256 = std::string(64, 'b');
  other.reason = run::FailureReason::GivenUp;
  other.step = "followProgress";
  other.passedOver = true;
  writer.append(other);

  Report report = makeReport(dir_.path(), "");
  ASSERT_EQ(report.passedOver.size(), 2u);
  EXPECT_EQ(report.passedOver[0], (PassedOverVideo{"2026-12-17 08:10:00", "101", "灰鹭", "/素材/第一集.mp4",
                                                   std::string(64, 'a'), "element_not_found"}));
  EXPECT_EQ(report.passedOver[1].reason, "timed_out");
  EXPECT_EQ(report.accounts[0].failed, 3) << "the failures still count as failures";
  std::string table = reportTable(report);
  EXPECT_NE(table.find("2 video(s) were refused by the page 3 times for the same reason"), std::string::npos)
      << table;
  EXPECT_NE(
      table.find("    2026-12-17 08:10:00  account 101 (灰鹭)  /素材/第一集.mp4  [element not found]\n"),
      std::string::npos)
      << table;
  EXPECT_NE(table.find("account 102  /素材/第二集\\x1b[2J.mp4  [given up]"), std::string::npos) << table;
  auto json = nlohmann::json::parse(reportJson(report));
  ASSERT_EQ(json["passedOverVideos"].size(), 2u);
  EXPECT_EQ(json["passedOverVideos"][0]["video"], "/素材/第一集.mp4");
  EXPECT_EQ(json["passedOverVideos"][0]["sha256"], std::string(64, 'a'));
  EXPECT_EQ(json["passedOverVideos"][0]["reason"], "element_not_found");
  EXPECT_EQ(json["passedOverVideos"][1]["id"], "102");
  EXPECT_EQ(json["passedOverVideos"][1]["time"], "2026-12-17 09:00:00");
}

TEST_F(JournalFilesTest, ReportCountsPerAccountAsTableAndJson) {
  JournalWriter writer(logs_);
  writer.append(sample("2026-12-16 08:00:00"));
  writer.append(sample("2026-12-17 08:00:00"));
  writer.append(sample("2026-12-17 09:00:00", AttemptResult::Failed));
  JournalRecord other = sample("2026-12-17 10:00:00", AttemptResult::GivenUp);
  other.cacheId = "102";
  other.nickname = "白鹭";
  // Replaces the quota reason set by sample(). The key of this reason is "timed_out", which is
  // what the checks below look for.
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
  // A GivenUp result is counted by reason just as a Failed one is.
  EXPECT_EQ(all.accounts[1].failedByReason.at("timed_out"), 1);

  Report since = makeReport(dir_.path(), "2026-12-17");
  // The publication of the 16th falls before the bound, which takes the count from 2 to 1.
  EXPECT_EQ(since.accounts[0].published, 1);
  std::string table = reportTable(since);
  EXPECT_NE(table.find("since 2026-12-17"), std::string::npos) << table;
  EXPECT_NE(table.find("灰鹭"), std::string::npos) << table;
  // The label "quota 0" followed by the count 1; the JSON uses the key quota_0 for the same
  // reason.
  EXPECT_NE(table.find("quota 0 1"), std::string::npos) << table;
  EXPECT_NE(table.find("/run/logs/evidence/20261217-090001-101"), std::string::npos) << table;
  auto json = nlohmann::json::parse(reportJson(since));
  EXPECT_EQ(json["accounts"][0]["id"], "101");
  EXPECT_EQ(json["accounts"][0]["published"], 1);
  EXPECT_EQ(json["accounts"][0]["failedByReason"]["quota_0"], 1);
  EXPECT_EQ(json["accounts"][1]["lastFailure"]["reason"], "timed_out");
}

// Nicknames, paths and file names come from outside: printed raw, ESC, BEL and CR would steer the
// operator's terminal (a title, a cleared screen, a line written over).
TEST_F(JournalFilesTest, ReportTablePrintsControlCharactersOfTheJournalEscaped) {
  JournalWriter writer(logs_);
  JournalRecord record = sample("2026-12-17 08:00:00", AttemptResult::Unconfirmed);
  record.nickname = "灰鹭\x1b]0;owned\a";
  record.videoPath = "/素材/第一集\r\x1b[2K.mp4\tb";
  writer.append(record);
  // Windows keeps control characters out of file names; elsewhere a name may hold them.
#ifndef _WIN32
  constexpr bool kNamesMayHoldControls = true;
  files::ensureDirectory(logs_);
  dir_.write("logs/journal-\x1b[2J.jsonl", "{cut\n");
#else
  constexpr bool kNamesMayHoldControls = false;
#endif

  std::string table = reportTable(makeReport(dir_.path(), ""));
  auto raw = std::find_if(table.begin(), table.end(), [](char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
  });
  EXPECT_EQ(raw, table.end()) << "raw control " << int(*raw) << " in\n" << table;
  EXPECT_NE(table.find("灰鹭\\x1b]0;owned\\a"), std::string::npos) << table;
  EXPECT_NE(table.find("/素材/第一集\\r\\x1b[2K.mp4\tb"), std::string::npos) << table;
  if (kNamesMayHoldControls) {
    EXPECT_NE(table.find("warning: journal-\\x1b[2J.jsonl line 1"), std::string::npos) << table;
  }
  // the table's own lines only
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), kNamesMayHoldControls ? 6 : 5) << table;
}

}  // namespace
}  // namespace vidrella::journal
