#include "journal/report_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/file_util.h"
#include "journal/journal_files.h"
#include "run/publish_steps.h"

namespace vidrella::journal {
namespace {

// An account with this many failures in a row is listed, unless a more exact need was found for
// it.
constexpr int kFailuresThatNeedAPerson = 3;
// Enough for a whole leap year; of a longer period the newest days are kept.
constexpr int kMostDaysShown = 366;
// The size limit given to readRegularFile: 16 MiB, or 16,777,216 bytes.
constexpr std::uint64_t kLargestHealthFile = 16 * 1024 * 1024;

// Accepts just "YYYY-MM-DD" naming a day that exists: "2023-02-29" has the right form but fails
// ok() and gives nullopt.
std::optional<std::chrono::sys_days> dayOf(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  // -1 reports a character that is no digit; digits alone cannot produce it. The caller tests for
  // it before the casts to unsigned, which would turn it into a huge number.
  auto number = [&date](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (date[i] < '0' || date[i] > '9') return -1;
      value = value * 10 + (date[i] - '0');
    }
    return value;
  };
  int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                  std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

// The zero padding matters: daysOfPeriod looks days up by this text, so 5 March 2024 must come out
// as "2024-03-05", as dayOf reads it.
std::string dateText(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

bool isFailure(AttemptResult result) {
  // An Unconfirmed attempt is no failure here: it adds nothing to the day's failures, the reasons
  // or the run of failures.
  return result == AttemptResult::Failed || result == AttemptResult::GivenUp;
}

// The records that say where an account stands: a publication, a failure or an empty material folder.
bool settles(AttemptResult result) {
  // Other results, such as Submitting or Unconfirmed, leave the last settled record and the run of
  // failures as they were.
  return result == AttemptResult::Published || result == AttemptResult::NoVideo || isFailure(result);
}

}  // namespace

std::string reasonWords(const std::string& key) {
  auto reason = run::reasonFromKey(key);
  return reason ? std::string(run::reasonRow(*reason).pageWords) : key;
}

namespace {

// The value at `share` (0..1) of the sorted times, nearest rank.
long long rankOf(std::vector<long long>& times, double share) {
  // Ten times at 0.9 give rank 9, so index 8; five at 0.5 give ceil(2.5) = 3, so index 2. With an
  // even count the median is the lower of the two middle values, not their mean. The lower bound
  // of 1 keeps a share of 0 from giving index -1. The list must not be empty.
  auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(share * static_cast<double>(times.size()))));
  auto at = times.begin() + static_cast<std::ptrdiff_t>(rank - 1);
  // The times need not be sorted beforehand: nth_element puts the right value at this place, but
  // it reorders the caller's vector while doing so.
  std::nth_element(times.begin(), at, times.end());
  return *at;
}

PersonNeeded needOf(const run::ReasonRow& reason, const std::string& cacheId, const std::string& nickname,
                    NeedKind kind) {
  return {cacheId, nickname, kind, std::string(reason.pageWords), std::string(reason.todo)};
}

PersonNeeded needOf(NeedKind kind, const std::string& cacheId, const std::string& nickname, int count = 0) {
  switch (kind) {
    case NeedKind::LoggedOut:
      return needOf(run::reasonRow(run::FailureReason::NotLoggedIn), cacheId, nickname, kind);
    case NeedKind::QuotaUsedUp:
      return needOf(run::reasonRow(run::FailureReason::QuotaUsedUp), cacheId, nickname, kind);
    case NeedKind::NoMaterial:
      return {cacheId, nickname, kind, "没有素材", "向该账号的素材文件夹放入新的视频"};
    case NeedKind::MissingCovers:
      return {cacheId, nickname, kind, count > 0 ? "缺少封面 " + std::to_string(count) + " 个" : "缺少封面",
              "为每个视频放一张同名的封面图片（如 视频名.jpg），或在设置里改用其他封面方式"};
    case NeedKind::FailingInARow:
      return {cacheId, nickname, kind, "连续失败 " + std::to_string(count) + " 次",
              "打开下方「失败原因」里的最新证据查看页面，再在账号列表右键「检查所有账号」"};
  }
  return {cacheId, nickname, kind, {}, {}};
}

// "YYYYMMDD-HHMMSS" as "YYYY-MM-DD HH:MM:SS"; other text unchanged.
std::string healthTimeText(const std::string& stamp) {
  // "20240507-093005" becomes "2024-05-07 09:30:05". That is the form of the journal's times, so
  // needs can compare the two as text.
  if (stamp.size() != 15 || stamp[8] != '-') return stamp;
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " + stamp.substr(9, 2) +
         ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

// Members of a health check file, each with its default when missing or of another type.
std::string textMember(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}
long long numberMember(const nlohmann::json& entry, const char* key, long long fallback) {
  auto it = entry.find(key);
  // A number with a fraction, such as 2.5, is not an integer to the JSON library and gives the
  // fallback.
  return it != entry.end() && it->is_number_integer() ? it->get<long long>() : fallback;
}
bool flagMember(const nlohmann::json& entry, const char* key, bool fallback) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

void ReportPageBuilder::add(const JournalRecord& record) {
  tally_.add(record);
  marks_.note(record);
  notePassedOver(record, passedOver_);
  plan_.note(record);
  if (record.result == AttemptResult::Published || isFailure(record.result)) {
    ReportDay& day = days_[record.date()];
    day.date = record.date();
    if (record.result == AttemptResult::Published)
      ++day.published[record.cacheId];
    else
      ++day.failed;
  }
  AccountTrail& trail = trails_[record.cacheId];
  if (settles(record.result)) {
    trail.lastSettled = record;
    trail.failuresInARow = isFailure(record.result) ? trail.failuresInARow + 1 : 0;
  }
  if (isFailure(record.result)) {
    ReasonTrail& reason = reasons_[std::string(run::reasonKey(record.reason))];
    ++reason.count;
    if (!record.evidence.empty()) reason.evidence.push_back(record.evidence);
  }
  for (const auto& step : record.steps) {
    auto& times = stepTimes_[step.step];
    if (times.empty()) stepOrder_.push_back(step.step);
    times.push_back(step.milliseconds);
  }
}

std::vector<ReportDay> ReportPageBuilder::daysOfPeriod() const {
  std::vector<std::chrono::sys_days> known;
  // Dates that do not parse are left out of the chart. The first and last entries of known serve
  // as the ends of the period, which needs days_ to run in date order.
  for (const auto& [date, day] : days_)
    if (auto parsed = dayOf(date)) known.push_back(*parsed);
  if (known.empty()) return {};
  // Subtracting 365 days leaves 366 with both ends counted: a journal ending on 2024-12-31 starts
  // no earlier than 2024-01-01.
  auto first = std::max(known.front(), known.back() - std::chrono::days(kMostDaysShown - 1));
  std::vector<ReportDay> out;
  for (auto day = first; day <= known.back(); day += std::chrono::days(1)) {
    auto found = days_.find(dateText(day));
    // Days without a record are added with zero figures, so the chart has no gaps in its dates.
    out.push_back(found != days_.end() ? found->second : ReportDay{dateText(day), {}, 0});
  }
  return out;
}

std::vector<ReasonFigures> ReportPageBuilder::reasonFigures() const {
  std::vector<ReasonFigures> out;
  std::string evidenceRoot = files::joinPath(logsDir_, "evidence");
  for (const auto& [key, trail] : reasons_) {
    ReasonFigures figures{key, reasonWords(key), trail.count, {}, false};
    // Goes from the newest evidence back to the first folder that still exists, since older or
    // newer ones may have been removed.
    for (auto it = trail.evidence.rbegin(); it != trail.evidence.rend(); ++it) {
      // Just the last name of the recorded path is used, under the evidence folder of these logs.
      // The link thus survives a move of the run folder and does not follow a record to a folder
      // elsewhere.
      std::string name = files::fromFsPath(files::toFsPath(*it).filename());
      // These names would lead to the evidence folder itself or its parent instead of one
      // attempt's folder.
      if (name.empty() || name == "." || name == "..") continue;
      std::string folder = files::joinPath(evidenceRoot, name);
      if (!files::isDirectory(folder)) continue;
      figures.evidence = folder;
      std::error_code error;
      figures.screenshot =
          std::filesystem::is_regular_file(files::toFsPath(files::joinPath(folder, "screenshot.png")), error);
      break;
    }
    out.push_back(std::move(figures));
  }
  // Being stable, the sort leaves reasons with equal counts in the order of reasons_.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
  return out;
}

std::vector<StepFigures> ReportPageBuilder::stepFigures() const {
  std::vector<StepFigures> out;
  for (const auto& step : stepOrder_) {
    std::vector<long long> times = stepTimes_.at(step);
    long long median = rankOf(times, 0.5);
    out.push_back({std::string(run::steps::stepWords(step)), static_cast<int>(times.size()), median,
                   rankOf(times, 0.9)});
  }
  return out;
}

std::vector<PersonNeeded> ReportPageBuilder::needs(const std::optional<HealthCheckFile>& health) const {
  std::map<std::string, const HealthLine*> checked;
  if (health)
    for (const auto& line : health->accounts) checked[line.cacheId] = &line;
  std::vector<PersonNeeded> out;
  std::map<std::string, std::string> nicknames;
  for (const auto& figures : tally_.all()) nicknames[figures.cacheId] = figures.nickname;
  std::vector<std::string> ids;
  for (const auto& [id, name] : nicknames) ids.push_back(id);
  for (const auto& [id, line] : checked)
    if (!nicknames.count(id)) ids.push_back(id);
  std::sort(ids.begin(), ids.end());

  for (const auto& id : ids) {
    auto trail = trails_.find(id);
    const JournalRecord* last =
        trail != trails_.end() && trail->second.lastSettled ? &*trail->second.lastSettled : nullptr;
    auto line = checked.find(id);
    std::string nickname = nicknames[id];
    if (nickname.empty() && line != checked.end()) nickname = line->second->nickname;
    std::size_t before = out.size();
    // Whichever is newer tells where the account stands: the health check or its last attempt.
    if (line != checked.end() && line->second->sawThePage && (!last || last->time <= health->time)) {
      const HealthLine& h = *line->second;
      if (!h.loggedIn) {
        out.push_back(needOf(NeedKind::LoggedOut, id, nickname));
      } else {
        if (h.quota <= 0) out.push_back(needOf(NeedKind::QuotaUsedUp, id, nickname));
        if (h.videos <= 0) out.push_back(needOf(NeedKind::NoMaterial, id, nickname));
        if (h.missingCovers > 0)
          out.push_back(needOf(NeedKind::MissingCovers, id, nickname, h.missingCovers));
      }
    } else if (last) {
      if (last->result == AttemptResult::NoVideo) out.push_back(needOf(NeedKind::NoMaterial, id, nickname));
      if (last->reason == run::FailureReason::NotLoggedIn && isFailure(last->result))
        out.push_back(needOf(NeedKind::LoggedOut, id, nickname));
      if (last->reason == run::FailureReason::QuotaUsedUp && isFailure(last->result))
        out.push_back(needOf(NeedKind::QuotaUsedUp, id, nickname));
      if (last->reason == run::FailureReason::CoverMissing && isFailure(last->result))
        out.push_back(needOf(NeedKind::MissingCovers, id, nickname));
    }
    int inARow = trail != trails_.end() ? trail->second.failuresInARow : 0;
    if (out.size() == before && inARow >= kFailuresThatNeedAPerson)
      out.push_back(needOf(NeedKind::FailingInARow, id, nickname, inARow));
  }
  return out;
}

ReportPage ReportPageBuilder::build(const std::optional<HealthCheckFile>& health) const {
  ReportPage page;
  page.days = daysOfPeriod();
  std::map<std::string, ReportAccount> accounts;
  for (const auto& figures : tally_.all()) {
    ReportAccount& account = accounts[figures.cacheId];
    account.figures = figures;
    int attempts = figures.published + figures.failed + figures.unconfirmed;
    if (attempts > 0) account.successRate = static_cast<double>(figures.published) / attempts;
  }
  if (health) {
    page.healthTime = health->time;
    for (const auto& line : health->accounts) {
      ReportAccount& account = accounts[line.cacheId];
      if (account.figures.cacheId.empty()) {
        account.figures.cacheId = line.cacheId;
        account.figures.nickname = line.nickname;
      }
      account.healthVerdict = line.verdict;
    }
  }
  for (auto& [id, account] : accounts) {
    page.accountIds.push_back(id);
    page.accounts.push_back(std::move(account));
  }
  page.reasons = reasonFigures();
  page.steps = stepFigures();
  page.needs = needs(health);
  page.uncertain = marks_.uncertain();
  page.passedOver = passedOver_;
  page.plan = plan_.days();
  return page;
}

std::optional<HealthCheckFile> readLatestHealthCheck(std::string_view logsDir,
                                                     std::vector<std::string>& warnings) {
  std::string latest;
  std::error_code error;
  for (std::filesystem::directory_iterator it(files::toFsPath(logsDir), error), end; !error && it != end;
       it.increment(error)) {
    std::string name = files::fromFsPath(it->path().filename());
    if (name.starts_with("health-") && name.ends_with(".json") && name > latest) latest = name;
  }
  if (latest.empty()) return std::nullopt;
  std::string path = files::joinPath(logsDir, latest);
  auto text = files::readRegularFile(path, kLargestHealthFile);
  nlohmann::json document = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (!document.is_object() || !document.contains("accounts") || !document["accounts"].is_array()) {
    warnings.push_back("账号检查结果无法读取：" + path);
    return std::nullopt;
  }
  HealthCheckFile file;
  file.time = healthTimeText(textMember(document, "time"));
  for (const auto& entry : document["accounts"]) {
    if (!entry.is_object()) continue;
    HealthLine line;
    line.cacheId = textMember(entry, "cacheId");
    line.nickname = textMember(entry, "nickname");
    line.verdict = textMember(entry, "verdict");
    line.loggedIn = flagMember(entry, "loggedIn", true);
    line.sawThePage = textMember(entry, "failure").empty() && textMember(entry, "proxyFailure").empty() &&
                      textMember(entry, "otherPage").empty();
    line.quota = numberMember(entry, "quota", 1);
    line.videos = static_cast<int>(std::clamp(numberMember(entry, "videos", 1), 0LL, 1'000'000'000LL));
    line.missingCovers =
        static_cast<int>(std::clamp(numberMember(entry, "missingCovers", 0), 0LL, 1'000'000'000LL));
    if (!line.cacheId.empty()) file.accounts.push_back(std::move(line));
  }
  return file;
}

ReportPage makeReportPage(std::string_view runDir, std::string_view since) {
  std::string logsDir = logsFolder(runDir);
  std::vector<std::string> warnings;
  ReportPageBuilder builder(logsDir);
  for (const auto& record :
       readJournal(logsDir, since, [&warnings](const std::string& w) { warnings.push_back(w); }))
    builder.add(record);
  // The latest check is read whatever `since` says; the period limits the journal records alone.
  auto health = readLatestHealthCheck(logsDir, warnings);
  ReportPage page = builder.build(health);
  page.since = std::string(since);
  // Moved last, once both readers have added to it: journal lines come first, then a problem with
  // the health check.
  page.warnings = std::move(warnings);
  return page;
}

}  // namespace vidrella::journal
