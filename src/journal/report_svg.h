#pragma once
// The report page's charts as inline SVG: drawn from the page's figures, scaled by their viewBox to the
// page's width, with every text from the journal escaped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "journal/report_page.h"

namespace vidrella::journal {

// The daily chart tells this many accounts apart, each by a colour of its own; the others share one bar.
inline constexpr std::size_t kChartedAccounts = 12;
inline constexpr std::string_view kOtherAccountsColour = "#9ca3af";

// The colour of the charted account at `index` ("#rrggbb").
std::string_view accountColour(std::size_t index);

// The accounts the daily chart tells apart: the kChartedAccounts with the most publications over the
// days, most first.
std::vector<std::string> chartedAccounts(const std::vector<ReportDay>& days);

// Publications per day, stacked by charted account (one rect.bar per day and charted account that
// published, then one rect.bar.others for all other accounts), and the day's failures beside them
// (rect.fail).
std::string dailyChart(const std::vector<ReportDay>& days, const std::vector<std::string>& chartedIds);
// The plan chart shows the newest this many days that hold planned times, and kChartedAccounts
// accounts, the ones with the most planned times over those days; the others share one row.
inline constexpr std::size_t kPlanChartDays = 7;
// A day of an account shows at most this many marks; the times beyond are counted.
inline constexpr std::size_t kMostMarksPerDay = 12;

struct PlanChartView {
  std::vector<std::string> dates;       // oldest first
  std::vector<std::string> accountIds;  // most planned times first
  std::size_t earlierDays = 0;          // days with planned times before the dates shown
  std::size_t otherAccounts = 0;        // accounts with planned times on the dates shown, not charted
};
PlanChartView planChartView(const std::vector<AccountPlanDay>& plan);

// The colour and the page's words of what became of a planned time.
std::string_view planOutcomeColour(PlanOutcome outcome);
std::string_view planOutcomeWords(PlanOutcome outcome);

// One row per charted account and one column per day; each planned time a mark (rect.mark with
// data-outcome) coloured by its outcome, with the time written in it when there is room. The other
// accounts' times are counted by outcome in one row of stacked bars (rect.plan-others).
std::string planChart(const std::vector<AccountPlanDay>& plan, const PlanChartView& view);

// Failures by reason, one bar each (rect.reason).
std::string reasonChart(const std::vector<ReasonFigures>& reasons);
// Each step's median and 90th percentile (rect.median, rect.p90).
std::string stepChart(const std::vector<StepFigures>& steps);

// Milliseconds as seconds in Chinese ("1.5 秒").
std::string secondsText(long long milliseconds);

}  // namespace vidrella::journal
