#include "journal/plan_days.h"

namespace vidrella::journal {

void PlanDays::count(const Key& key, const std::string& planned) {
  run::PlanDay& day = days_[key];
  ++day.published;
  if (!planned.empty()) day.served.insert(planned);
}

// An attempt cut off after the publish button may have gone out: it counts as a publication of the day
// it was clicked, whatever its later record says.
void PlanDays::note(const JournalRecord& record) {
  std::lock_guard lock(mutex_);
  const std::string& account = record.account();
  Key key{account, record.date()};
  switch (record.result) {
    case AttemptResult::Starting:
      return;
    case AttemptResult::Submitting:
      submitting_[account] = {record.date(), record.planned};
      return;
    case AttemptResult::Published:
    case AttemptResult::Unconfirmed:
      submitting_.erase(account);
      return count(key, record.planned);
    default:
      break;
  }
  if (auto pending = submitting_.find(account); pending != submitting_.end()) {
    Pending clicked = pending->second;
    submitting_.erase(pending);
    return count({account, clicked.date}, clicked.planned);
  }
  // A stopped attempt leaves its time to be tried again; any other end serves it.
  if (!record.planned.empty() && record.result != AttemptResult::Stopped)
    days_[key].served.insert(record.planned);
}

run::PlanDay PlanDays::dayOf(const std::string& cacheId, const std::string& date) const {
  std::string account = accountOf(cacheId);
  std::lock_guard lock(mutex_);
  run::PlanDay day;
  if (auto it = days_.find({account, date}); it != days_.end()) day = it->second;
  // An attempt past the publish button whose end is not recorded yet (or never was: a crash).
  if (auto pending = submitting_.find(account);
      pending != submitting_.end() && pending->second.date == date) {
    ++day.published;
    if (!pending->second.planned.empty()) day.served.insert(pending->second.planned);
  }
  return day;
}

std::string PlanDays::accountOf(const std::string& cacheId) const {
  std::string identity = identityOf_ ? identityOf_(cacheId) : std::string();
  return identity.empty() ? cacheId : identity;
}

}  // namespace vidrella::journal
