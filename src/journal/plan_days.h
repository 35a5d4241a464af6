#pragma once
// What the journal says of each account's days for the publishing plan: how many videos went out (or
// may have) and which planned times were served, so that a restart, a stop and a start or a second run
// on the same day never publishes beyond the cap nor serves a time twice.

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "journal/journal_record.h"
#include "journal/published_index.h"
#include "run/publish_plan.h"

namespace vidrella::journal {

class PlanDays final : public run::PlanHistory {
 public:
  explicit PlanDays(AccountIdentityOf identityOf = {}) : identityOf_(std::move(identityOf)) {}

  // Takes one record into account, in journal order.
  void note(const JournalRecord& record);

  run::PlanDay dayOf(const std::string& cacheId, const std::string& date) const override;
  std::string accountOf(const std::string& cacheId) const override;

 private:
  using Key = std::pair<std::string, std::string>;  // account, date
  struct Pending {
    std::string date;
    std::string planned;
  };
  void count(const Key& key, const std::string& planned);

  AccountIdentityOf identityOf_;
  mutable std::mutex mutex_;
  std::map<Key, run::PlanDay> days_;
  std::map<std::string, Pending> submitting_;  // account -> its attempt past the publish button
};

}  // namespace vidrella::journal
