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
// Failures by reason, one bar each (rect.reason).
std::string reasonChart(const std::vector<ReasonFigures>& reasons);
// Each step's median and 90th percentile (rect.median, rect.p90).
std::string stepChart(const std::vector<StepFigures>& steps);

// Milliseconds as seconds in Chinese ("1.5 秒").
std::string secondsText(long long milliseconds);

}  // namespace vidrella::journal
