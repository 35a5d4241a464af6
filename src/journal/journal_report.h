#pragma once
// `vidrella --report`: the journal's figures per account as a table or as JSON.

#include <string>
#include <string_view>
#include <vector>

#include "journal/account_tally.h"
#include "journal/plan_outcomes.h"
#include "journal/published_index.h"

namespace vidrella::journal {

struct Report {
  std::string since;  // "" = the whole journal
  std::vector<AccountFigures> accounts;
  // Videos kept back because they may have gone out: the operator checks the platform and decides.
  std::vector<UncertainPublication> uncertain;
  // Videos a run passed over after the page refused them again and again, oldest first.
  std::vector<PassedOverVideo> passedOver;
  // The publishing plan's times per day and account, as far as the journal holds them.
  std::vector<AccountPlanDay> plan;
  std::vector<std::string> warnings;  // journal lines skipped
};

// The report of the journal in <run>/logs from `since` on.
Report makeReport(std::string_view runDir, std::string_view since);

std::string reportTable(const Report& report);
std::string reportJson(const Report& report);

}  // namespace vidrella::journal
