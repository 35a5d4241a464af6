// The report page: its figures from the journal's records and the latest health check (days, accounts,
// reasons with their newest evidence, step times, the accounts that need a person), and its HTML (text
// escaped, links relative and encoded, nothing from elsewhere), written atomically or refused clearly.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/file_util.h"
#include "common/text.h"
#include "journal/html_text.h"
#include "journal/journal_files.h"
#include "journal/report_html.h"
#include "journal/report_page.h"
#include "temp_dir.h"

namespace vidrella::journal {
namespace {

using run::FailureReason;

// Builds one journal record with the fields the page reads. Nickname and video path derive from
// the cache id, and the hash is the same 64 characters each time, so a test that needs distinct
// videos must set sha256 and videoPath itself.
JournalRecord record(std::string time, std::string cacheId, AttemptResult result,
                     FailureReason reason = FailureReason::None, std::string evidence = {}) {
  JournalRecord r;
  r.time = std::move(time);
  r.cacheId = std::move(cacheId);
  // Uses r.cacheId because the parameter was moved from just above and no longer holds the id.
  r.nickname = "号" + r.cacheId;
  r.videoPath = "/素材/" + r.cacheId + ".mp4";
  r.sha256 = std::string(64, 'a');
  r.result = result;
  r.reason = reason;
  r.evidence = std::move(evidence);
  return r;
}

// Shorthand for an attempt that went out; reason and evidence keep their empty defaults.
JournalRecord published(std::string time, std::string cacheId) {
  return record(std::move(time), std::move(cacheId), AttemptResult::Published);
}

JournalRecord failed(std::string time, std::string cacheId, FailureReason reason, std::string evidence = {}) {
  return record(std::move(time), std::move(cacheId), AttemptResult::Failed, reason, std::move(evidence));
}

// Feeds the records to the builder in the order given, then builds once with the health check, if
// there is one. The default logs folder is meant not to exist, so evidence paths lead nowhere
// unless a test passes a real folder.
ReportPage pageOf(const std::vector<JournalRecord>& records,
                  const std::optional<HealthCheckFile>& health = {},
                  const std::string& logsDir = "/nonexistent-logs") {
  ReportPageBuilder builder(logsDir);
  for (const auto& r : records) builder.add(r);
  return builder.build(health);
}

TEST(ReportPage, DaysRunFromTheFirstRecordToTheLastWithEveryAccountsPublicationsAndTheFailures) {
  // One record of each relevant kind: account 101 has two publications, a stop and an unconfirmed
  // attempt, account 102 two publications and a failure.
  ReportPage page = pageOf({published("2026-02-27 08:00:00", "101"), published("2026-02-27 09:00:00", "101"),
                            published("2026-02-27 09:30:00", "102"),
                            failed("2026-02-27 10:00:00", "102", FailureReason::UploadRefused),
                            record("2026-02-28 10:00:00", "101", AttemptResult::Stopped),
                            record("2026-03-01 10:00:00", "101", AttemptResult::Unconfirmed),
                            published("2026-03-02 07:00:00", "102")});
  ASSERT_EQ(page.days.size(), 4u);  // across the end of February, the quiet days included
  EXPECT_EQ(page.days[0].date, "2026-02-27");
  EXPECT_EQ(page.days[0].published, (std::map<std::string, int>{{"101", 2}, {"102", 1}}));
  EXPECT_EQ(page.days[0].failed, 1);
  // The 28th holds only a stopped attempt. The day is still listed, but with an empty map rather
  // than a zero for each account.
  EXPECT_TRUE(page.days[1].published.empty());
  EXPECT_EQ(page.days[2].date, "2026-03-01");
  EXPECT_EQ(page.days[3].published, (std::map<std::string, int>{{"102", 1}}));

  EXPECT_EQ(page.accountIds, (std::vector<std::string>{"101", "102"}));
  ASSERT_EQ(page.accounts.size(), 2u);
  EXPECT_EQ(page.accounts[0].figures.published, 2);
  EXPECT_EQ(page.accounts[0].figures.unconfirmed, 1);
  // The stop is left out of the rate and the unconfirmed attempt counts against it: 2 published of
  // 2 + 1 gives 2/3. Account 102 reaches the same figure with 2 published and 1 failed.
  EXPECT_DOUBLE_EQ(*page.accounts[0].successRate, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(*page.accounts[1].successRate, 2.0 / 3.0);
  EXPECT_EQ(page.accounts[1].figures.lastSuccess, "2026-03-02 07:00:00");
  // The unconfirmed attempt is listed although earlier records of the same account, with the same
  // hash, are publications.
  ASSERT_EQ(page.uncertain.size(), 1u);
}

TEST(ReportPage, StepTimesGiveTheMedianAndTheNinetiethPercentileInStepOrder) {
  std::vector<JournalRecord> records;
  // Ten samples for each of two steps: openEditor takes 100, 200 up to 1000 ms, startUpload 1001
  // up to 1010 ms.
  for (long long i = 1; i <= 10; ++i) {
    JournalRecord r = published("2026-03-01 08:00:00", "101");
    r.steps = {{"openEditor", i * 100}, {"startUpload", 1000 + i}};
    records.push_back(r);
  }
  // Only one record has this third step, so its figures rest on a single sample.
  records[0].steps.push_back({"submitPublication", 7});
  ReportPage page = pageOf(records);
  ASSERT_EQ(page.steps.size(), 3u);
  EXPECT_EQ(page.steps[0].step, "打开发布页");
  EXPECT_EQ(page.steps[0].samples, 10);
  // The median is one of the samples, not the mean of the middle two: the 5th of ten is 500, where
  // averaging 500 and 600 would give 550. The 90th percentile is likewise the 9th sample, 900.
  EXPECT_EQ(page.steps[0].medianMs, 500);
  EXPECT_EQ(page.steps[0].p90Ms, 900);
  EXPECT_EQ(page.steps[1].medianMs, 1005);
  // With one sample, the median and the 90th percentile are both that sample.
  EXPECT_EQ(page.steps[2].medianMs, 7);
  EXPECT_EQ(page.steps[2].p90Ms, 7);
}

TEST(ReportPage, AccountsThatNeedAPersonComeFromTheNewerOfTheLastAttemptAndTheHealthCheck) {
  // The check is fixed at noon, so attempts at 13:00 in the table are newer than it and those from
  // 07:00 to 10:00 are older.
  HealthCheckFile health{"2026-03-01 12:00:00", {}};
  // The last number counts missing covers, not covers present: a value of 2 leads to MissingCovers
  // below, and 0 is the good value.
  auto line = [](std::string id, bool loggedIn, long long quota, int videos, int covers) {
    return HealthLine{id, "", "", loggedIn, quota, videos, covers};
  };
  struct Case {
    const char* what;
    std::vector<JournalRecord> records;
    std::vector<HealthLine> lines;
    // Compared as a whole vector, so the order of the needs is checked along with their kinds.
    std::vector<NeedKind> needs;
  };
  // Each case pairs one account's attempts with the lines of the noon check. Where there is no
  // line for the account, its attempts alone decide. Failing in a row takes three failures since
  // the last publication: a stop in between does not break the row, while failures before the
  // publication no longer count.
  std::vector<Case> cases = {
      {"logged out at the last attempt",
       {failed("2026-03-01 13:00:00", "1", FailureReason::NotLoggedIn)},
       {},
       {NeedKind::LoggedOut}},
      {"logged out, then logged in and published",
       {failed("2026-03-01 09:00:00", "1", FailureReason::NotLoggedIn),
        published("2026-03-01 13:00:00", "1")},
       {line("1", false, 0, 0, 0)},
       {}},
      {"the check after the attempt says logged out",
       {published("2026-03-01 09:00:00", "1")},
       {line("1", false, 0, 3, 0)},
       {NeedKind::LoggedOut}},
      {"the check finds quota, material and covers wanting",
       {},
       {line("1", true, 0, 0, 2)},
       {NeedKind::QuotaUsedUp, NeedKind::NoMaterial, NeedKind::MissingCovers}},
      {"a good check after a quota failure",
       {failed("2026-03-01 09:00:00", "1", FailureReason::QuotaUsedUp)},
       {line("1", true, 5, 3, 0)},
       {}},
      {"no video at the last attempt",
       {record("2026-03-01 13:00:00", "1", AttemptResult::NoVideo)},
       {},
       {NeedKind::NoMaterial}},
      {"cover missing",
       {failed("2026-03-01 13:00:00", "1", FailureReason::CoverMissing)},
       {},
       {NeedKind::MissingCovers}},
      {"three failures in a row, a stop between them",
       {published("2026-03-01 07:00:00", "1"),
        failed("2026-03-01 08:00:00", "1", FailureReason::UploadRefused),
        failed("2026-03-01 09:00:00", "1", FailureReason::ElementNotFound),
        record("2026-03-01 09:30:00", "1", AttemptResult::Stopped),
        failed("2026-03-01 10:00:00", "1", FailureReason::UploadRefused)},
       {},
       {NeedKind::FailingInARow}},
      {"the check never saw the page (its proxy failed): the last attempt tells",
       {published("2026-03-01 09:00:00", "1")},
       {[&] {
         // This line says logged out and is newer than the 09:00 publication, so by its time alone
         // it would win. Clearing sawThePage is what makes the page fall back to the attempt and
         // report nothing.
         HealthLine unseen = line("1", false, 0, 0, 0);
         unseen.sawThePage = false;
         return unseen;
       }()},
       {}},
      {"two failures after a publication",
       {failed("2026-03-01 07:00:00", "1", FailureReason::UploadRefused),
        published("2026-03-01 08:00:00", "1"),
        failed("2026-03-01 09:00:00", "1", FailureReason::UploadRefused),
        failed("2026-03-01 10:00:00", "1", FailureReason::UploadRefused)},
       {},
       {}},
  };
  for (const auto& c : cases) {
    // Only the lines change from case to case; the check's time stays at noon.
    health.accounts = c.lines;
    ReportPage page = pageOf(c.records, health);
    std::vector<NeedKind> kinds;
    for (const auto& need : page.needs) {
      kinds.push_back(need.kind);
      // The table uses account 1 throughout, so a need for another id would be an invented one.
      EXPECT_EQ(need.cacheId, "1") << c.what;
      EXPECT_FALSE(need.todo.empty()) << c.what;
    }
    EXPECT_EQ(kinds, c.needs) << c.what;
  }
  // Here no health check is passed at all, unlike in the table, where there is one even when it
  // has no lines. The advice text is compared in full because the operator acts on it.
  ReportPage loggedOut = pageOf({failed("2026-03-01 13:00:00", "1", FailureReason::NotLoggedIn)});
  EXPECT_EQ(loggedOut.needs.at(0).todo, "在账号列表右键「配置登陆此账号」重新登录");
}

TEST(ReportPage, EachReasonLinksItsNewestEvidenceFolderThatStillExistsFoundByNameUnderTheLogs) {
  testing::TempDir dir;
  std::string logs = dir.file("logs");
  dir.write("logs/evidence/20260301-080000.000-1/screenshot.png", "png");
  // No screenshot in this folder, so the second reason must link the folder yet report screenshot
  // as false.
  dir.write("logs/evidence/20260301-090000.000-1/url.txt", "u");
  dir.write("elsewhere/20260301-100000.000-1/screenshot.png", "png");
  // The two newest upload refusals point to a folder that is gone and to "..", so the link falls
  // back to the one from 08:00. The name ".." must not count as a folder: under logs/evidence it
  // would resolve to the logs folder itself. The 09:00 path has another root, and only its last
  // part is looked up under these logs.
  ReportPage page = pageOf(
      {failed("2026-03-01 08:00:00", "1", FailureReason::UploadRefused,
              files::joinPath(logs, "evidence/20260301-080000.000-1")),
       failed("2026-03-01 09:00:00", "1", FailureReason::ElementNotFound,
              "/moved/run/logs/evidence/20260301-090000.000-1"),
       failed("2026-03-01 09:30:00", "1", FailureReason::ElementNotFound),
       failed("2026-03-01 10:00:00", "1", FailureReason::UploadRefused, dir.file("elsewhere/gone-folder")),
       failed("2026-03-01 11:00:00", "1", FailureReason::UploadRefused, "..")},
      {}, logs);
  ASSERT_EQ(page.reasons.size(), 2u);
  // The reason with more failures comes first: 3 refusals before 2 missing elements.
  EXPECT_EQ(page.reasons[0].key, "upload_refused");
  EXPECT_EQ(page.reasons[0].text, "页面未接受视频文件");
  EXPECT_EQ(page.reasons[0].count, 3);
  EXPECT_EQ(page.reasons[0].evidence,
            files::joinPath(files::joinPath(logs, "evidence"), "20260301-080000.000-1"));
  EXPECT_TRUE(page.reasons[0].screenshot);
  EXPECT_EQ(page.reasons[1].count, 2);
  EXPECT_EQ(page.reasons[1].evidence,
            files::joinPath(files::joinPath(logs, "evidence"), "20260301-090000.000-1"));
  EXPECT_FALSE(page.reasons[1].screenshot);
}

TEST(ReportPage, TheLatestHealthCheckIsReadAndAnUnreadableOneIsAWarning) {
  testing::TempDir dir;
  std::vector<std::string> warnings;
  // A folder without any health file gives no value; the check of the warnings further down shows
  // that this is not reported as a problem either.
  EXPECT_FALSE(readLatestHealthCheck(dir.path(), warnings));
  dir.write("health-20260301-080000.json", R"({"time":"20260301-080000","accounts":[]})");
  // Four entries, of which two survive: the one without a cacheId and the bare number 5 are
  // skipped, and neither spoils the rest of the file.
  dir.write("health-20260302-090000.json",
            R"({"time":"20260302-090000","accounts":[{"cacheId":"7","nickname":"<b>","loggedIn":false,)"
            R"("quota":"many","videos":null,"verdict":"未登录"},{"nickname":"no id"},5,)"
            R"({"cacheId":"8","loggedIn":false,"proxyFailure":"代理不可用：ERR_TIMED_OUT"}]})");
  auto health = readLatestHealthCheck(dir.path(), warnings);
  ASSERT_TRUE(health);
  // The file's compact time is rewritten in the journal's format, so it can be compared with the
  // times of the records.
  EXPECT_EQ(health->time, "2026-03-02 09:00:00");
  ASSERT_EQ(health->accounts.size(), 2u);
  EXPECT_FALSE(health->accounts[0].loggedIn);
  EXPECT_TRUE(health->accounts[0].sawThePage);
  EXPECT_FALSE(health->accounts[1].sawThePage) << "a proxy that failed showed no page";
  EXPECT_EQ(health->accounts[0].quota, 1);  // of another type: not taken as used up
  EXPECT_EQ(health->accounts[0].verdict, "未登录");
  EXPECT_TRUE(warnings.empty());

  // Cut-off JSON in the newest file. The reader does not fall back to the good file of the day
  // before, which would pass old figures off as the latest; it returns nothing and names the file
  // in a warning.
  dir.write("health-20260303-090000.json", "{\"time\": ");
  EXPECT_FALSE(readLatestHealthCheck(dir.path(), warnings));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("health-20260303-090000.json"), std::string::npos);
}

TEST(ReportHtml, TextIsEscapedAndLinksAreRelativeEncodedAndStayInsideTheLogs) {
  // The control character at the end is dropped, not turned into an entity.
  EXPECT_EQ(html::escape("<a href='x'>&\"\x01"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;");
  // The slash stays, since it separates folders, and the colon is encoded, since a relative link
  // with a colon in its first part could be read as having a scheme. Other characters go byte by
  // byte in UTF-8: 证 becomes %E8%AF%81.
  EXPECT_EQ(html::percentEncodePath("证 据/a#b?c%d:e"), "%E8%AF%81%20%E6%8D%AE/a%23b%3Fc%25d%3Ae");

  testing::TempDir dir;
  // Holds characters that mean something in a URL (#, %), in HTML (' and &) or need encoding (the
  // space and 证据), so one folder name exercises both escapes.
  std::string folderName = "20260301-080000.000-1 #%'&证据";
  dir.write("logs/evidence/" + folderName + "/screenshot.png", "png");
  // Hostile text goes into each field in its own form, so a field that skips escaping can be told
  // from the raw string found.
  JournalRecord evil = failed("2026-03-01 08:00:00", "1<script>", FailureReason::UploadRefused,
                              dir.file("logs/evidence/" + folderName));
  evil.nickname = "<img src=x onerror=alert(1)>";
  evil.videoPath = "javascript:alert('x')</td>";
  evil.detail = "<iframe src=\"http://evil.example\">";
  JournalRecord unconfirmed = record("2026-03-01 09:00:00", "2", AttemptResult::Unconfirmed);
  unconfirmed.videoPath = "C:\\素材\\<b>a&b.mp4";
  ReportPage page = pageOf({evil, unconfirmed}, {}, dir.file("logs"));
  // Added by hand after the build, since warnings too are text from outside that the page prints.
  page.warnings.push_back("line 3: <not json>");

  // The page is placed in the logs folder itself, so its links start directly with evidence/.
  std::string inLogs = reportHtml(page, dir.file("logs"), "2026-03-01 12:00:00");
  // The search covers the whole page, so it also holds that the page has no script element of its
  // own.
  for (const char* raw : {"<script", "<img src=x", "<iframe", "<b>a&b", "<not json>", "</td>\"", "http://"})
    EXPECT_EQ(inLogs.find(raw), std::string::npos) << raw;
  EXPECT_NE(inLogs.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(inLogs.find("C:\\素材\\&lt;b&gt;a&amp;b.mp4"), std::string::npos);
  // In order: the space is %20, # is %23, % is %25, ' is %27 and & is %26, then three bytes for
  // each of the two characters.
  std::string encoded = "evidence/20260301-080000.000-1%20%23%25%27%26%E8%AF%81%E6%8D%AE";
  EXPECT_NE(inLogs.find("href=\"" + encoded + "/\""), std::string::npos);
  EXPECT_NE(inLogs.find("src=\"" + encoded + "/screenshot.png\""), std::string::npos);

  // Every src and href of the page is one of the evidence links, and nothing names a scheme.
  std::string beside = reportHtml(page, dir.file("pages/today"), "2026-03-01 12:00:00");
  // Group 2 is the address between the quotes, whichever attribute it came from.
  std::regex link(R"((src|href)="([^"]*)\")");
  int links = 0;
  for (auto it = std::sregex_iterator(beside.begin(), beside.end(), link); it != std::sregex_iterator();
       ++it) {
    // From pages/today it takes two steps up to reach the folder that holds logs. rfind with
    // position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ((*it)[2].str().rfind("../../logs/evidence/", 0), 0u) << (*it)[2].str();
    ++links;
  }
  // The exact count matters: without it the loop would also pass on a page with no links at all.
  EXPECT_EQ(links, 3);
  EXPECT_EQ(beside.find("url("), std::string::npos);
  EXPECT_EQ(beside.find("://"), std::string::npos);
}

TEST(ReportHtml, ThePageIsWrittenAtomicallyAndAnUnwritablePlaceIsRefusedWithItsReason) {
  testing::TempDir dir;
  JournalWriter writer(logsFolder(dir.path()));
  ASSERT_TRUE(writer.append(published("2026-03-01 08:00:00", "101")));
  ASSERT_TRUE(writer.append(published("2026-03-05 08:00:00", "101")));

  // The folder "out" is never created, so the path has to be normalised as text before the disk is
  // consulted; the result names report.html directly.
  ReportPageWrite page = writeReportPage(dir.path(), "2026-03-02", dir.file("out/../report.html"), "now");
  ASSERT_TRUE(page.written) << page.problem;
  EXPECT_EQ(page.path, dir.file("report.html"));
  std::string html = dir.read("report.html");
  EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos);
  EXPECT_NE(html.find("2026-03-02 起"), std::string::npos);
  EXPECT_NE(html.find("data-date=\"2026-03-05\""), std::string::npos);
  EXPECT_EQ(html.find("data-date=\"2026-03-01\""), std::string::npos);  // before --since

  struct Case {
    std::string path;
    const char* says;
  };
  dir.write("a-file", "x");
  // Three ways to be refused: the parent folder is missing, the parent is a plain file, and the
  // target is itself a folder.
  for (const Case& c : {Case{dir.file("missing/report.html"), "文件夹不存在"},
                        Case{dir.file("a-file/report.html"), "文件夹不存在"}, Case{dir.path(), "文件夹"}}) {
    ReportPageWrite refused = writeReportPage(dir.path(), "", c.path, "now");
    EXPECT_FALSE(refused.written) << c.path;
    EXPECT_NE(refused.problem.find(c.says), std::string::npos) << refused.problem;
  }
#ifndef _WIN32
  // Root may write whatever the permission bits say, so the refusal can only be seen as another
  // user.
  if (geteuid() != 0) {
    std::filesystem::create_directory(dir.file("locked"));
    std::filesystem::permissions(dir.file("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ReportPageWrite refused = writeReportPage(dir.path(), "", dir.file("locked/report.html"), "now");
    EXPECT_FALSE(refused.written);
    EXPECT_NE(refused.problem.find("不可写"), std::string::npos) << refused.problem;
    // The checks above are EXPECT, not ASSERT, so the rights are restored even when one of them
    // fails.
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_all);
  }
#endif
}

// A journal of many accounts made a page of tens of megabytes: every unconfirmed video a row, every
// account a bar on each day, and a title of a megabyte in full wherever its account appeared.
TEST(ReportHtml, LongListsShowTheirNewestRowsAndLongTextsAreCut) {
  std::vector<JournalRecord> records;
  // Times rise strictly with n: 0 gives 03-01 00:00, 100 gives 03-02 01:40 and 249 gives 03-03
  // 04:09. A larger number in a file name therefore means a newer video.
  auto timeOf = [](int n) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-03-%02d %02d:%02d:00", 1 + n / 100, n / 60 % 24, n % 60);
    return std::string(text);
  };
  for (int n = 0; n < 250; ++n) {
    JournalRecord r = record(timeOf(n), "1", AttemptResult::Unconfirmed);
    // Four digits and 60 letters make the usual 64 characters, different for each n, so the 250
    // records stand for 250 videos.
    r.sha256 = std::to_string(1000 + n) + std::string(60, 'a');
    r.videoPath = "/素材/第" + std::to_string(n) + "集.mp4";
    records.push_back(r);
  }
  // Account 101 publishes once, 102 twice, up to 20 times for 120, spread over the first five days
  // of March. No two accounts tie, so their ranking is unambiguous.
  for (int account = 1; account <= 20; ++account)
    for (int n = 0; n < account; ++n)
      records.push_back(
          published("2026-03-0" + std::to_string(1 + n % 5) + " 10:00:00", std::to_string(100 + account)));
  std::string longName;
  for (int i = 0; i < 100'000; ++i) longName += "长名";  // 600 KB
  // Newer than the last of the 250, so this row must be among those shown, with its oversized name
  // and path.
  records.push_back(record("2026-03-03 23:00:00", "2", AttemptResult::Unconfirmed));
  records.back().nickname = longName;
  records.back().videoPath = "/素材/" + longName + ".mp4";
  ReportPage page = pageOf(records);
  for (int n = 0; n < 250; ++n)
    page.warnings.push_back("journal-x.jsonl line " + std::to_string(n) + ": skipped");

  // The variable hides the namespace html for plain use only; a name before :: is looked up
  // without regard to variables, so html::kLongestShownText below still works.
  std::string html = reportHtml(page, "/nonexistent-logs", "now");
  auto count = [&html](const std::string& what) {
    std::size_t found = 0;
    for (std::size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + what.size()))
      ++found;
    return found;
  };
  // The long name alone is 600 KB, so a single uncut appearance would break this limit.
  EXPECT_LT(html.size(), 200'000u);
  // The newest 200 of the 251 videos and of the 250 warnings, and how many more there are.
  EXPECT_EQ(count("<td>/素材/第"), 199u);
  // 251 videos less 200 shown leaves 51 out, numbers 0 to 50. The long-named video takes one of
  // the 200 rows, which is why the numbered ones fill 199.
  EXPECT_EQ(count("<td>/素材/第50集.mp4</td>"), 0u);
  EXPECT_EQ(count("<td>/素材/第52集.mp4</td>"), 1u);
  EXPECT_EQ(count("<td>/素材/第249集.mp4</td>"), 1u);
  EXPECT_NE(html.find("另有 51 个视频较早"), std::string::npos);
  EXPECT_EQ(count("line 49: skipped"), 0u);
  EXPECT_EQ(count("line 50: skipped"), 1u);
  EXPECT_NE(html.find("另有 50 条较早"), std::string::npos);
  EXPECT_NE(html.find("vidrella --report --json"), std::string::npos);
  // The long name cut at a character, with an ellipsis.
  std::string cut = text::leftChars(longName, html::kLongestShownText - 1) + "…";
  // The cut text counts its ellipsis, hence one character less of the name. The account id follows
  // in full after it, so a cut name can still be told apart.
  EXPECT_NE(html.find(cut + "（2）"), std::string::npos);
  // The four characters of /素材/ and the ellipsis use up five of the allowed length.
  EXPECT_NE(html.find("/素材/" + text::leftChars(longName, html::kLongestShownText - 5) + "…"),
            std::string::npos);
  // Twelve accounts told apart, the most publishing first; the other eight share one bar a day.
  EXPECT_EQ(count("data-account=\"120\""), 5u);  // one bar a day
  // The last account with a bar of its own: 120 down to 109 makes twelve. Its nine publications
  // cover all five days.
  EXPECT_EQ(count("data-account=\"109\""), 5u);
  EXPECT_EQ(count("data-account=\"108\""), 0u);
  EXPECT_EQ(count("class=\"bar others\""), 5u);
  // These are accounts 101 to 108. Accounts 1 and 2 have only unconfirmed attempts and are not
  // counted among them.
  EXPECT_NE(html.find("其他 8 个账号"), std::string::npos);
}

// The videos the runs passed over after the page refused them: the newest 200 with the reason in the
// page's words and a count of the earlier ones, texts escaped.
TEST(ReportHtml, VideosPassedOverAfterRefusalsShowTheirNewestRowsWithTheReason) {
  std::vector<JournalRecord> records;
  for (int n = 0; n < 205; ++n) {
    char time[32];
    std::snprintf(time, sizeof time, "2026-03-01 %02d:%02d:00", n / 60, n % 60);
    JournalRecord r =
        failed(time, "1", n % 2 ? FailureReason::UploadRefused : FailureReason::ElementNotFound);
    // The angle brackets test the escaping and also close off the number, so a search for 3 does
    // not match 13 or 203.
    r.videoPath = "/素材/拒<" + std::to_string(n) + ">.mp4";
    r.passedOver = n != 204;  // the newest record is a failure that passed nothing over
    records.push_back(r);
  }
  ReportPage page = pageOf(records);
  ASSERT_EQ(page.passedOver.size(), 204u);
  // The page data keeps all 204, oldest first; the limit of 200 rows is applied only when the HTML
  // is made.
  EXPECT_EQ(page.passedOver.front().videoPath, "/素材/拒<0>.mp4");

  std::string html = reportHtml(page, "/nonexistent-logs", "now");
  std::size_t section = html.find("<section id=\"passed-over\">");
  ASSERT_NE(section, std::string::npos);
  // The counts below are taken within this section alone, as other parts of the page may name the
  // same videos or reasons.
  std::string part = html.substr(section, html.find("</section>", section) - section);
  auto rows = [&part](const std::string& what) {
    std::size_t found = 0;
    for (std::size_t at = part.find(what); at != std::string::npos; at = part.find(what, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(rows("<tr><td>"), 200u);
  // 204 less 200 leaves four out, numbers 0 to 3, so 4 is the oldest row shown and 203 the newest.
  EXPECT_EQ(rows("拒&lt;3&gt;.mp4"), 0u);
  EXPECT_EQ(rows("拒&lt;4&gt;.mp4"), 1u);
  EXPECT_EQ(rows("拒&lt;203&gt;.mp4"), 1u);
  EXPECT_EQ(rows("拒&lt;204&gt;.mp4"), 0u);
  EXPECT_NE(part.find("<td>页面未接受视频文件</td>"), std::string::npos);
  EXPECT_NE(part.find("<td>页面缺少元素（页面可能已改版）</td>"), std::string::npos);
  EXPECT_NE(part.find("另有 4 个视频较早"), std::string::npos);
  EXPECT_EQ(
      reportHtml(pageOf({failed("2026-03-01 10:00:00", "1", FailureReason::UploadRefused)}), "/x", "now")
          .find("passed-over"),
      std::string::npos)
      << "no section without such a video";
}

}  // namespace
}  // namespace vidrella::journal
