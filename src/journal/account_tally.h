#pragma once
// The journal's figures per account: publications, failures by reason, the last category used, the
// last success and the last failure with its evidence folder. The list's journal columns and the report
// are drawn from it.

#include <map>
#include <string>
#include <vector>

#include "journal/journal_record.h"

namespace vidrella::journal {

struct AccountFigures {
  std::string cacheId;
  std::string nickname;
  int published = 0;
  int failed = 0;                             // failed and given-up attempts
  int unconfirmed = 0;                        // publish button clicked, the platform never confirmed
  std::map<std::string, int> failedByReason;  // reason key -> attempts
  std::string lastCategory;
  std::string lastSuccess;          // time
  std::string lastFailure;          // time
  std::string lastFailureReason;    // reason key
  std::string lastFailureEvidence;  // folder
  bool operator==(const AccountFigures&) const = default;
};

class AccountTally {
 public:
  void add(const JournalRecord& record);
  // The figures of one account (zeros when the journal does not know it).
  AccountFigures of(const std::string& cacheId) const;
  // Every account the journal knows, by id.
  std::vector<AccountFigures> all() const;

 private:
  std::map<std::string, AccountFigures> accounts_;
};

}  // namespace vidrella::journal
