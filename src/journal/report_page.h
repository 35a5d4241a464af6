#pragma once
// The figures of the report page, drawn from the journal's records and the latest health check:
// publications and failures per day and account, the accounts' figures, failures by reason with their
// newest evidence, the time each publishing step takes, and the accounts that need a person.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/account_tally.h"
#include "journal/journal_record.h"
#include "journal/plan_outcomes.h"
#include "journal/published_index.h"

namespace vidrella::journal {

// One account's line of a health check file (<logs>/health-<time>.json).
struct HealthLine {
  std::string cacheId;
  std::string nickname;
  std::string verdict;  // "可以发布", "未登录", ...
  bool loggedIn = true;
  long long quota = 1;
  int videos = 1;
  int missingCovers = 0;
  // false when the check never saw the add-video page (the browser did not open, its proxy failed, another
  // page answered): it then tells nothing of the login, the quota or the material
  bool sawThePage = true;
};

struct HealthCheckFile {
  std::string time;  // "YYYY-MM-DD HH:MM:SS", local
  std::vector<HealthLine> accounts;
};

struct ReportDay {
  std::string date;                      // "YYYY-MM-DD"
  std::map<std::string, int> published;  // account id -> publications that day
  int failed = 0;                        // failed and given-up attempts that day
};

struct ReportAccount {
  AccountFigures figures;
  std::optional<double> successRate;  // published of published, failed and unconfirmed; none without any
  std::string healthVerdict;          // "" when the latest health check did not see the account
};

struct ReasonFigures {
  std::string key;   // reason key
  std::string text;  // the operator's words
  int count = 0;
  std::string evidence;  // the newest evidence folder of the reason that still exists, "" when none
  bool screenshot = false;
};

struct StepFigures {
  std::string step;
  int samples = 0;
  long long medianMs = 0;
  long long p90Ms = 0;
};

enum class NeedKind { LoggedOut, QuotaUsedUp, NoMaterial, MissingCovers, FailingInARow };

struct PersonNeeded {
  std::string cacheId;
  std::string nickname;
  NeedKind kind;
  std::string what;  // what is wrong, in the operator's words
  std::string todo;  // what to do
};

struct ReportPage {
  std::string since;                    // "" = the whole journal
  std::string healthTime;               // "" = no health check found
  std::vector<std::string> accountIds;  // the accounts of the page, by id
  std::vector<ReportDay> days;          // every day from the first record's to the last record's
  std::vector<ReportAccount> accounts;
  std::vector<ReasonFigures> reasons;  // most frequent first
  std::vector<StepFigures> steps;      // in the order the steps are taken
  std::vector<PersonNeeded> needs;
  std::vector<UncertainPublication> uncertain;
  std::vector<PassedOverVideo> passedOver;  // oldest first
  std::vector<AccountPlanDay> plan;         // the publishing plan's times the journal holds
  std::vector<std::string> warnings;        // journal lines skipped, an unreadable health check
};

// Takes the records in journal order and gives the page's figures. Evidence folders are looked up on
// disk below `logsDir`/evidence by their names only, so a record cannot point the page elsewhere.
class ReportPageBuilder {
 public:
  explicit ReportPageBuilder(std::string logsDir) : logsDir_(std::move(logsDir)) {}
  void add(const JournalRecord& record);
  ReportPage build(const std::optional<HealthCheckFile>& health) const;

 private:
  struct AccountTrail {
    int failuresInARow = 0;
    std::optional<JournalRecord> lastSettled;  // the last published, failed, given-up or no-video record
  };
  struct ReasonTrail {
    int count = 0;
    std::vector<std::string> evidence;  // folders of the reason's records, newest last
  };

  std::vector<ReportDay> daysOfPeriod() const;
  std::vector<ReasonFigures> reasonFigures() const;
  std::vector<StepFigures> stepFigures() const;
  std::vector<PersonNeeded> needs(const std::optional<HealthCheckFile>& health) const;

  std::string logsDir_;
  AccountTally tally_;
  PublicationMarks marks_;
  std::map<std::string, ReportDay> days_;
  std::map<std::string, AccountTrail> trails_;
  std::map<std::string, ReasonTrail> reasons_;
  std::vector<std::string> stepOrder_;
  std::map<std::string, std::vector<long long>> stepTimes_;
  std::vector<PassedOverVideo> passedOver_;
  PlanOutcomes plan_;
};

// The page's words for a reason key; a key this version does not know as it is written.
std::string reasonWords(const std::string& key);

// The latest <logs>/health-<time>.json; nullopt when there is none. A file that cannot be read gives
// nullopt and a warning.
std::optional<HealthCheckFile> readLatestHealthCheck(std::string_view logsDir,
                                                     std::vector<std::string>& warnings);

// The page's figures from the journal in <run>/logs from `since` on and the latest health check.
ReportPage makeReportPage(std::string_view runDir, std::string_view since);

}  // namespace vidrella::journal
