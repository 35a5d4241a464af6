#pragma once
// The report page's charts as inline SVG: drawn from the page's figures, scaled by their viewBox to the
// page's width, with every text from the journal escaped.

#include <string>
#include <string_view>
#include <vector>

#include "journal/report_page.h"

namespace vidrella::journal {

// The colour of the account at `index` of the page's accounts ("#rrggbb").
std::string_view accountColour(std::size_t index);

// Publications per day, stacked by account (one rect.bar per day and account that published), and the
// day's failures beside them (rect.fail).
std::string dailyChart(const std::vector<ReportDay>& days, const std::vector<std::string>& accountIds);
// Failures by reason, one bar each (rect.reason).
std::string reasonChart(const std::vector<ReasonFigures>& reasons);
// Each step's median and 90th percentile (rect.median, rect.p90).
std::string stepChart(const std::vector<StepFigures>& steps);

// Milliseconds as seconds in Chinese ("1.5 秒").
std::string secondsText(long long milliseconds);

}  // namespace vidrella::journal
