/*
 * Folds journal records one by one into figures per account, held in a map by id, and hands out
 * copies of them. The "last" fields take the newest added record without comparing times, so
 * records must be added oldest first. An empty nickname or category leaves the earlier value
 * standing.
 */
#include "journal/account_tally.h"

namespace vidrella::journal {

void AccountTally::add(const JournalRecord& record) {
  AccountFigures& figures = accounts_[record.cacheId];
  figures.cacheId = record.cacheId;
  if (!record.nickname.empty()) figures.nickname = record.nickname;
  if (!record.category.empty()) figures.lastCategory = record.category;
  switch (record.result) {
    case AttemptResult::Published:
      ++figures.published;
      figures.lastSuccess = record.time;
      break;
    case AttemptResult::Failed:
    case AttemptResult::GivenUp:
      ++figures.failed;
      ++figures.failedByReason[std::string(run::reasonKey(record.reason))];
      figures.lastFailure = record.time;
      figures.lastFailureReason = std::string(run::reasonKey(record.reason));
      figures.lastFailureEvidence = record.evidence;
      break;
    case AttemptResult::Unconfirmed:
      ++figures.unconfirmed;
      break;
    // The other results move no counter, yet the account is already in the map by now, so all()
    // lists it with zeros.
    default:
      break;
  }
}

AccountFigures AccountTally::of(const std::string& cacheId) const {
  auto it = accounts_.find(cacheId);
  if (it != accounts_.end()) return it->second;
  // Built on the side so that asking about an unknown id adds nothing to the map.
  AccountFigures none;
  none.cacheId = cacheId;
  return none;
}

std::vector<AccountFigures> AccountTally::all() const {
  std::vector<AccountFigures> out;
  for (const auto& [id, figures] : accounts_) out.push_back(figures);
  return out;
}

}  // namespace vidrella::journal
