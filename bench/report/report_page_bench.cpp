// The report page of a journal of 10,000 records (20 accounts over 60 days, one in six a failure with
// evidence, five steps each): the whole page from the files (read, figures, HTML, atomic write), and the
// figures and the HTML alone from records in memory; and the page and the text report of a planned run
// (50 accounts, 3 times a day, 60 days). The run folder is made once in a temporary folder
// and removed at exit.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "common/file_util.h"
#include "journal/journal_files.h"
#include "journal/journal_report.h"
#include "journal/report_html.h"
#include "journal/report_page.h"

namespace {

using namespace vidrella;
using namespace vidrella::journal;

// Spread evenly, this comes to about 167 records a day and, on average, 500 per account.
constexpr int kRecords = 10000;
constexpr int kAccounts = 20;
constexpr int kDays = 60;

std::vector<JournalRecord> makeRecords(const std::string& logs) {
  // The fixed seed gives the same draws on every run, so timings stay comparable. All random
  // fields share this one sequence: an extra draw anywhere changes every record after it.
  std::mt19937 random(7);
  const run::FailureReason reasons[] = {run::FailureReason::UploadRefused, run::FailureReason::NotLoggedIn,
                                        run::FailureReason::ElementNotFound, run::FailureReason::GivenUp};
  std::vector<JournalRecord> records;
  for (int i = 0; i < kRecords; ++i) {
    // Multiplying before dividing spreads the records over days 0 to 59: record 9999 gives 599940
    // / 10000 = 59.
    int day = i * kDays / kRecords;
    // The time of day moves 37 seconds per record and wraps without regard to the day. Records
    // 2335 and 2336 both fall on day 14, yet go from 23:59:55 back to 00:00:32, so times within a
    // day are not strictly rising.
    int seconds = (i * 37) % 86400;
    char time[32];
    // Months are cut to 28 days so that every date exists, February included: day 59 becomes month
    // 1 + 2 and day 1 + 3, 2026-03-04.
    std::snprintf(time, sizeof time, "2026-%02d-%02d %02d:%02d:%02d", 1 + day / 28, 1 + day % 28,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    JournalRecord r;
    r.time = time;
    r.cacheId = std::to_string(100 + static_cast<int>(random() % kAccounts));
    r.nickname = "账号" + r.cacheId;
    r.videoPath = "/素材/" + r.cacheId + "/第" + std::to_string(i) + "集.mp4";
    r.size = 40'000'000;
    r.sha256 = std::string(64, 'a');
    r.category = "体育/篮球";
    r.title = "第" + std::to_string(i) + "集 <精彩>";
    bool fails = random() % 6 == 0;
    r.result = fails ? AttemptResult::Failed : AttemptResult::Published;
    if (fails) {
      r.reason = reasons[random() % std::size(reasons)];
      r.step = "startUpload";
      r.detail = "页面没有反应";
      // Only failures get an evidence path, and RunFolder tells them apart by it. The record
      // number keeps each path unique.
      r.evidence = files::joinPath(logs, "evidence/" + std::to_string(i) + "-" + r.cacheId);
    }
    for (const char* step : {"openEditor", "startUpload", "waitUpload", "fillForm", "submitPublication"})
      r.steps.push_back({step, 500 + static_cast<long long>(random() % 20000)});
    records.push_back(std::move(r));
  }
  return records;
}

// A planned run of 50 accounts with 3 times a day over 60 days: each time a starting record and its end
// (one in ten a failure), and one time in twenty skipped: 17,550 records.
std::vector<JournalRecord> makePlannedRecords(const std::string&) {
  std::vector<JournalRecord> records;
  const char* times[] = {"09:00", "12:30", "18:00"};
  for (int day = 0; day < kDays; ++day)
    for (int t = 0; t < 3; ++t)
      for (int account = 0; account < 50; ++account) {
        char date[16];
        std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + day / 28, 1 + day % 28);
        JournalRecord r;
        r.time = std::string(date) + " " + times[t] + ":30";
        r.cacheId = std::to_string(100 + account);
        r.nickname = "账号" + r.cacheId;
        r.planned = times[t];
        int n = (day * 3 + t) * 50 + account;
        if (n % 20 == 0) {
          r.result = AttemptResult::Skipped;
          records.push_back(r);
          continue;
        }
        r.videoPath = "/素材/" + r.cacheId + "/第" + std::to_string(n) + "集.mp4";
        r.sha256 = std::string(64, 'a');
        r.result = AttemptResult::Starting;
        records.push_back(r);
        r.result = n % 10 == 1 ? AttemptResult::Failed : AttemptResult::Published;
        if (r.result == AttemptResult::Failed) r.reason = run::FailureReason::UploadRefused;
        r.steps = {{"openEditor", 800}, {"startUpload", 9000}, {"submitPublication", 1500}};
        records.push_back(std::move(r));
      }
  return records;
}

class RunFolder {
 public:
  explicit RunFolder(std::vector<JournalRecord> (*make)(const std::string&) = makeRecords) {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("vidrella-bench-report-" + std::to_string(rd()));
    std::string logs = logsFolder(files::fromFsPath(root_));
    records_ = make(logs);
    JournalWriter writer(logs);
    for (const auto& r : records_) writer.append(r);
    // The evidence keeper keeps the newest 200 folders.
    int kept = 0;
    for (auto it = records_.rbegin(); it != records_.rend() && kept < 200; ++it) {
      if (it->evidence.empty()) continue;
      files::ensureDirectory(it->evidence);
      files::writeFileAtomically(files::joinPath(it->evidence, "screenshot.png"), std::string(50000, 'p'));
      ++kept;
    }
  }
  ~RunFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string path() const { return files::fromFsPath(root_); }
  const std::vector<JournalRecord>& records() const { return records_; }

 private:
  std::filesystem::path root_;
  std::vector<JournalRecord> records_;
};

const RunFolder& runFolder() {
  // Built on the first call and shared by both benchmarks. Each calls it before its timed loop, so
  // writing the journal is not measured.
  static RunFolder instance;
  return instance;
}

// The whole page of the run folder's journal, written into its logs.
void wholePage(benchmark::State& state, const RunFolder& run) {
  std::string page = files::joinPath(logsFolder(run.path()), "report.html");
  for (auto _ : state) {
    ReportPageWrite written = writeReportPage(run.path(), "", page, "2026-03-01 00:00:00");
    if (!written.written) state.SkipWithError(written.problem.c_str());
  }
  state.counters["records"] = static_cast<double>(run.records().size());
  state.counters["page_bytes"] = static_cast<double>(files::readFile(page).value_or("").size());
}

void BM_WholePageFromTheJournalFiles(benchmark::State& state) {
  wholePage(state, runFolder());
}
BENCHMARK(BM_WholePageFromTheJournalFiles)->Unit(benchmark::kMillisecond);

void BM_FiguresAndHtmlFromRecords(benchmark::State& state) {
  const RunFolder& run = runFolder();
  std::string logs = logsFolder(run.path());
  for (auto _ : state) {
    ReportPageBuilder builder(logs);
    for (const auto& r : run.records()) builder.add(r);
    std::string html = reportHtml(builder.build(std::nullopt), logs, "2026-03-01 00:00:00");
    // Keeps the compiler from dropping the HTML as an unused result.
    benchmark::DoNotOptimize(html);
  }
}
BENCHMARK(BM_FiguresAndHtmlFromRecords)->Unit(benchmark::kMillisecond);

const RunFolder& plannedRunFolder() {
  static RunFolder instance(makePlannedRecords);
  return instance;
}

void BM_PlannedRunWholePage(benchmark::State& state) {
  wholePage(state, plannedRunFolder());
}
BENCHMARK(BM_PlannedRunWholePage)->Unit(benchmark::kMillisecond);

void BM_PlannedRunTextReport(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = reportTable(makeReport(plannedRunFolder().path(), ""));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PlannedRunTextReport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
