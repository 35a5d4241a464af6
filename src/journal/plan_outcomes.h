#pragma once
// What became of each planned time, per day and account, as the journal tells it: published, may have
// gone out, failed, skipped, or tried without an end (stopped, or the run ended before it). The journal
// holds only the times a run reached; a time of a day the program did not run leaves no record.

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "journal/journal_record.h"

namespace vidrella::journal {

enum class PlanOutcome { Open, Published, Unconfirmed, Failed, Skipped };

// The outcomes in the order the report lists them.
inline constexpr PlanOutcome kPlanOutcomes[] = {PlanOutcome::Published, PlanOutcome::Unconfirmed,
                                                PlanOutcome::Failed, PlanOutcome::Skipped, PlanOutcome::Open};

// The key of an outcome in the report's JSON and the page's marks ("published", ...).
std::string_view planOutcomeKey(PlanOutcome outcome);

// One planned time of an account's day.
struct PlanEntry {
  std::string planned;  // "HH:MM"
  PlanOutcome outcome = PlanOutcome::Open;
  std::string time;    // of the record that settled it; of its first record while open
  std::string reason;  // reason key of a failed time; "" otherwise
  bool operator==(const PlanEntry&) const = default;
};

struct AccountPlanDay {
  std::string date;  // "YYYY-MM-DD"
  std::string cacheId;
  std::string nickname;
  std::vector<PlanEntry> times;  // in time order
  std::vector<std::string> planned() const;
  // The planned times with that outcome, in time order.
  std::vector<std::string> timesWith(PlanOutcome outcome) const;
  bool operator==(const AccountPlanDay&) const = default;
};

class PlanOutcomes {
 public:
  // Takes one record into account, in journal order; a record outside the plan changes nothing.
  void note(const JournalRecord& record);
  // Every account's planned days, by date, then by account id.
  std::vector<AccountPlanDay> days() const;

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // date, cache id, planned time
  struct Attempt {
    std::string date;  // of its first record: an attempt that ends past midnight serves its own day
    std::string planned;
    bool submitting = false;
  };
  PlanEntry& entryOf(const Key& key, const JournalRecord& record);

  std::map<Key, PlanEntry> entries_;
  std::map<std::string, std::string> nicknames_;  // cache id -> newest nickname
  std::map<std::string, Attempt> attempts_;       // cache id -> its attempt that has no end yet
};

}  // namespace vidrella::journal
