#include "journal/report_svg.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "common/text.h"
#include "journal/html_text.h"

namespace vidrella::journal {
namespace {

constexpr std::string_view kColours[] = {"#3b82f6", "#10b981", "#f59e0b", "#8b5cf6", "#ec4899", "#14b8a6",
                                         "#f97316", "#6366f1", "#84cc16", "#06b6d4", "#a855f7", "#eab308"};
constexpr std::string_view kFailureColour = "#dc2626";
static_assert(std::size(kColours) == kChartedAccounts, "each charted account has a colour of its own");

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out = text;
  if (out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

std::string svgOpen(double width, double height, std::string_view label, double minWidthPx = 0) {
  // Never drawn much larger than its own units, so that text stays text-sized on a wide screen.
  std::string style = " style=\"max-width:" + number(width * 1.5) + "px" +
                      (minWidthPx > 0 ? ";min-width:" + number(minWidthPx) + "px" : "") + "\"";
  return "<svg viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" width=\"100%\" role=\"img\" aria-label=\"" + html::escape(label) + "\"" + style + ">";
}

std::string rect(std::string_view cls, double x, double y, double width, double height, std::string_view fill,
                 std::string_view title, std::string_view data = {}) {
  return "<rect class=\"" + std::string(cls) + "\" x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
         number(width) + "\" height=\"" + number(height) + "\" fill=\"" + std::string(fill) + "\"" +
         std::string(data) + "><title>" + html::shown(title) + "</title></rect>";
}

std::string textAt(double x, double y, std::string_view text, std::string_view extra = {}) {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"" + std::string(extra) + ">" +
         html::shown(text) + "</text>";
}

// A round step for the value axis (1, 2, 5, 10, 20, 50, ...) that gives at most five lines.
int axisStep(int top) {
  // Integer division drops the remainder: for 29, steps 1 and 2 give 29 and 14, while step 5 gives
  // 5 and is taken.
  for (long long scale = 1;; scale *= 10)
    for (long long step : {1, 2, 5})
      if (top / (step * scale) <= 5) return static_cast<int>(step * scale);
}

}  // namespace

std::string_view accountColour(std::size_t index) {
  // Colours repeat after twelve accounts: index 12 gets the colour of index 0.
  return kColours[index % std::size(kColours)];
}

std::string secondsText(long long milliseconds) {
  return number(static_cast<double>(milliseconds) / 1000.0) + " 秒";
}

std::vector<std::string> chartedAccounts(const std::vector<ReportDay>& days) {
  std::map<std::string, long long> totals;
  for (const auto& day : days)
    for (const auto& [id, count] : day.published) totals[id] += count;
  std::vector<std::pair<std::string, long long>> ranked(totals.begin(), totals.end());
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < ranked.size() && i < kChartedAccounts; ++i) ids.push_back(ranked[i].first);
  return ids;
}

std::string dailyChart(const std::vector<ReportDay>& days, const std::vector<std::string>& chartedIds) {
  constexpr double kLeft = 36, kTop = 10, kPlot = 180, kBottom = 44, kLeastPlotWidth = 560;
  // Few days get wider columns, up to a point; many days get narrow ones and a chart that scrolls.
  const double dayCount = static_cast<double>(std::max<std::size_t>(days.size(), 1));
  const double column = std::max(28.0, kLeastPlotWidth / dayCount);
  const double bar = std::min(column * 0.55, 48.0), fail = std::min(column * 0.2, 14.0);
  int top = 1;
  for (const auto& day : days) {
    int total = 0;
    for (const auto& [id, count] : day.published) total += count;
    top = std::max({top, total, day.failed});
  }
  int step = axisStep(top);
  top = (top + step - 1) / step * step;
  double width = kLeft + column * dayCount + 8;
  double height = kTop + kPlot + kBottom;
  double scale = kPlot / top;
  std::string svg = svgOpen(width, height, "每日发布数量", static_cast<double>(days.size()) * 14);
  for (int value = 0; value <= top; value += step) {
    double y = kTop + kPlot - value * scale;
    svg += "<line class=\"grid\" x1=\"" + number(kLeft) + "\" x2=\"" + number(width) + "\" y1=\"" +
           number(y) + "\" y2=\"" + number(y) + "\"/>";
    svg += textAt(kLeft - 4, y + 4, std::to_string(value), " class=\"axis\" text-anchor=\"end\"");
  }
  std::size_t labelEvery = std::max<std::size_t>(1, days.size() / 15);
  for (std::size_t d = 0; d < days.size(); ++d) {
    const ReportDay& day = days[d];
    double x = kLeft + column * static_cast<double>(d) + (column - bar - fail - 1) / 2;
    svg += "<g class=\"day\" data-date=\"" + html::escape(day.date) + "\">";
    double y = kTop + kPlot;
    int others = 0;
    for (const auto& [id, count] : day.published) others += std::max(count, 0);
    for (std::size_t i = 0; i < chartedIds.size(); ++i) {
      auto found = day.published.find(chartedIds[i]);
      if (found == day.published.end() || found->second <= 0) continue;
      others -= found->second;
      double h = found->second * scale;
      y -= h;
      std::string id = text::shortened(chartedIds[i], html::kLongestShownText);
      svg += rect("bar", x, y, bar, h, accountColour(i),
                  day.date + " " + id + "：发布 " + std::to_string(found->second) + " 条",
                  " data-account=\"" + html::escape(id) + "\"");
    }
    if (others > 0) {
      double h = others * scale;
      svg += rect("bar others", x, y - h, bar, h, kOtherAccountsColour,
                  day.date + " 其他账号：发布 " + std::to_string(others) + " 条");
    }
    if (day.failed > 0) {
      double h = day.failed * scale;
      svg += rect("fail", x + bar + 1, kTop + kPlot - h, fail, h, kFailureColour,
                  day.date + "：失败 " + std::to_string(day.failed) + " 次");
    }
    if (d % labelEvery == 0)
      svg += textAt(x + bar / 2, kTop + kPlot + 14, day.date.substr(5),
                    " class=\"axis\" text-anchor=\"middle\"");
    svg += "</g>";
  }
  return svg + "</svg>";
}

namespace {

struct PlanLook {
  PlanOutcome outcome;
  std::string_view colour;
  std::string_view words;
};
constexpr PlanLook kPlanLooks[] = {
    {PlanOutcome::Published, "#10b981", "已发布"},
    {PlanOutcome::Unconfirmed, "#f59e0b", "可能已发出（未经平台确认）"},
    {PlanOutcome::Failed, kFailureColour, "失败"},
    {PlanOutcome::Skipped, "#6b7280", "已跳过（错过60分钟以上）"},
    {PlanOutcome::Open, "#e5e7eb", "未完成（已停止或没有结果）"},
};

const PlanLook& lookOf(PlanOutcome outcome) {
  for (const auto& look : kPlanLooks)
    if (look.outcome == outcome) return look;
  return kPlanLooks[std::size(kPlanLooks) - 1];
}

// The page's words for why a planned time failed.
std::string planReasonWords(const std::string& key) {
  return key == resultKey(AttemptResult::NoVideo) ? "没有素材" : reasonWords(key);
}

std::string markTitle(const AccountPlanDay& day, const PlanEntry& entry) {
  std::string who = text::shortened(
      day.nickname.empty() ? day.cacheId : day.nickname + "（" + day.cacheId + "）", html::kLongestShownText);
  std::string out =
      day.date + " " + who + " " + entry.planned + "：" + std::string(lookOf(entry.outcome).words);
  if (!entry.reason.empty()) out += "，" + planReasonWords(entry.reason);
  return out + "（" + entry.time + "）";
}

constexpr double kPlanLabel = 150, kPlanHeader = 18, kPlanRow = 22, kPlanColumn = 100, kPlanMark = 16;

// The marks of one account's day in its cell at `x`, `y`.
std::string planCell(const AccountPlanDay& day, double x, double y) {
  const std::size_t count = day.times.size();
  const std::size_t marks = count > kMostMarksPerDay ? kMostMarksPerDay - 1 : count;
  const double slot =
      (kPlanColumn - 4) / static_cast<double>(std::max<std::size_t>(marks + (count > marks), 1));
  const double width = std::min(28.0, slot - 2);
  std::string svg;
  for (std::size_t i = 0; i < marks; ++i) {
    const PlanEntry& entry = day.times[i];
    const PlanLook& look = lookOf(entry.outcome);
    double left = x + 2 + slot * static_cast<double>(i);
    std::string key(planOutcomeKey(entry.outcome));
    svg += rect("mark " + key, left, y + 3, width, kPlanMark, look.colour, markTitle(day, entry),
                " data-outcome=\"" + key + "\" data-planned=\"" + html::escape(entry.planned) + "\"" +
                    (entry.outcome == PlanOutcome::Open ? " stroke=\"#9ca3af\"" : ""));
    if (width >= 27)
      svg += textAt(left + width / 2, y + 14, entry.planned,
                    " class=\"mark-text " + key + "\" text-anchor=\"middle\"");
  }
  if (count > marks)
    svg += textAt(x + 2 + slot * static_cast<double>(marks), y + 15, "+" + std::to_string(count - marks),
                  " class=\"label\"");
  return svg;
}

// The other accounts' times of one day, counted by outcome, as one bar of the cell's width.
std::string othersCell(const std::string& date, const std::map<PlanOutcome, int>& counts, double x,
                       double y) {
  int total = 0;
  for (const auto& [outcome, count] : counts) total += count;
  if (total == 0) return {};
  std::string svg;
  double left = x + 2;
  for (PlanOutcome outcome : kPlanOutcomes) {
    auto found = counts.find(outcome);
    if (found == counts.end() || found->second == 0) continue;
    double width = (kPlanColumn - 4) * found->second / total;
    std::string key(planOutcomeKey(outcome));
    svg += rect("plan-others " + key, left, y + 3, width, kPlanMark, lookOf(outcome).colour,
                date + " 其他账号：" + std::string(lookOf(outcome).words) + " " +
                    std::to_string(found->second) + " 个",
                " data-outcome=\"" + key + "\"");
    left += width;
  }
  return svg;
}

}  // namespace

std::string_view planOutcomeColour(PlanOutcome outcome) {
  return lookOf(outcome).colour;
}

std::string_view planOutcomeWords(PlanOutcome outcome) {
  return lookOf(outcome).words;
}

PlanChartView planChartView(const std::vector<AccountPlanDay>& plan) {
  std::set<std::string> dates;
  for (const auto& day : plan) dates.insert(day.date);
  PlanChartView view;
  if (dates.empty()) return view;
  view.earlierDays = dates.size() > kPlanChartDays ? dates.size() - kPlanChartDays : 0;
  view.dates.assign(std::next(dates.begin(), static_cast<std::ptrdiff_t>(view.earlierDays)), dates.end());
  std::map<std::string, std::size_t> totals;
  for (const auto& day : plan)
    if (day.date >= view.dates.front()) totals[day.cacheId] += day.times.size();
  std::vector<std::pair<std::string, std::size_t>> ranked(totals.begin(), totals.end());
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < ranked.size() && i < kChartedAccounts; ++i)
    view.accountIds.push_back(ranked[i].first);
  view.otherAccounts = ranked.size() - view.accountIds.size();
  return view;
}

std::string planChart(const std::vector<AccountPlanDay>& plan, const PlanChartView& view) {
  std::map<std::string, std::size_t> rows, columns;
  for (std::size_t i = 0; i < view.accountIds.size(); ++i) rows[view.accountIds[i]] = i;
  for (std::size_t i = 0; i < view.dates.size(); ++i) columns[view.dates[i]] = i;
  const std::size_t rowCount = view.accountIds.size() + (view.otherAccounts > 0 ? 1 : 0);
  const double width = kPlanLabel + kPlanColumn * static_cast<double>(view.dates.size()) + 4;
  const double height = kPlanHeader + kPlanRow * static_cast<double>(std::max<std::size_t>(rowCount, 1)) + 4;
  std::string svg = svgOpen(width, height, "发布计划执行情况", width * 0.8);
  for (std::size_t c = 0; c < view.dates.size(); ++c)
    svg += textAt(kPlanLabel + kPlanColumn * (static_cast<double>(c) + 0.5), 12, view.dates[c].substr(5),
                  " class=\"axis\" text-anchor=\"middle\"");
  std::map<std::string, std::string> names;
  std::vector<std::map<PlanOutcome, int>> others(view.dates.size());
  for (const auto& day : plan) {
    auto column = columns.find(day.date);
    if (column == columns.end()) continue;
    double x = kPlanLabel + kPlanColumn * static_cast<double>(column->second);
    auto row = rows.find(day.cacheId);
    if (row == rows.end()) {
      for (const auto& entry : day.times) ++others[column->second][entry.outcome];
      continue;
    }
    if (!day.nickname.empty() || !names.count(day.cacheId))
      names[day.cacheId] = day.nickname.empty() ? day.cacheId : day.nickname + "（" + day.cacheId + "）";
    double y = kPlanHeader + kPlanRow * static_cast<double>(row->second);
    svg += "<g class=\"plan-day\" data-date=\"" + html::escape(day.date) + "\" data-account=\"" +
           html::escape(text::shortened(day.cacheId, html::kLongestShownText)) + "\">" + planCell(day, x, y) +
           "</g>";
  }
  for (std::size_t r = 0; r < view.accountIds.size(); ++r) {
    double y = kPlanHeader + kPlanRow * static_cast<double>(r);
    svg += textAt(kPlanLabel - 6, y + 15, text::shortened(names[view.accountIds[r]], 12),
                  " class=\"label\" text-anchor=\"end\"");
  }
  if (view.otherAccounts > 0) {
    double y = kPlanHeader + kPlanRow * static_cast<double>(view.accountIds.size());
    svg += textAt(kPlanLabel - 6, y + 15, "其他 " + std::to_string(view.otherAccounts) + " 个账号",
                  " class=\"label\" text-anchor=\"end\"");
    for (std::size_t c = 0; c < view.dates.size(); ++c)
      svg += othersCell(view.dates[c], others[c], kPlanLabel + kPlanColumn * static_cast<double>(c), y);
  }
  return svg + "</svg>";
}

std::string reasonChart(const std::vector<ReasonFigures>& reasons) {
  constexpr double kLabel = 150, kRow = 26, kBar = 18, kPlot = 220, kWidth = kLabel + kPlot + 50;
  int top = 1;
  for (const auto& reason : reasons) top = std::max(top, reason.count);
  double height = kRow * static_cast<double>(std::max<std::size_t>(reasons.size(), 1)) + 6;
  std::string svg = svgOpen(kWidth, height, "失败原因");
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    const ReasonFigures& reason = reasons[i];
    double y = 4 + kRow * static_cast<double>(i);
    double w = std::max(2.0, kPlot * reason.count / top);
    svg +=
        textAt(kLabel - 6, y + 14, text::shortened(reason.text, 10), " class=\"label\" text-anchor=\"end\"");
    svg += rect("reason", kLabel, y, w, kBar, kFailureColour,
                reason.text + "：" + std::to_string(reason.count) + " 次",
                " data-reason=\"" + html::escape(reason.key) + "\"");
    svg += textAt(kLabel + w + 4, y + 14, std::to_string(reason.count), " class=\"label\"");
  }
  return svg + "</svg>";
}

std::string stepChart(const std::vector<StepFigures>& steps) {
  constexpr double kLabel = 150, kRow = 30, kBar = 18, kPlot = 200, kWidth = kLabel + kPlot + 120;
  long long top = 1;
  for (const auto& step : steps) top = std::max(top, step.p90Ms);
  double height = kRow * static_cast<double>(std::max<std::size_t>(steps.size(), 1)) + 6;
  std::string svg = svgOpen(kWidth, height, "各步骤用时");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const StepFigures& step = steps[i];
    double y = 4 + kRow * static_cast<double>(i);
    double p90 = std::max(2.0, kPlot * static_cast<double>(step.p90Ms) / static_cast<double>(top));
    double median = std::max(2.0, kPlot * static_cast<double>(step.medianMs) / static_cast<double>(top));
    svg += textAt(kLabel - 6, y + 14, text::shortened(step.step, 10), " class=\"label\" text-anchor=\"end\"");
    svg += rect("p90", kLabel, y, p90, kBar, "#93c5fd",
                text::shortened(step.step, html::kLongestShownText) + "：90% 的发布在 " +
                    secondsText(step.p90Ms) + " 内");
    svg +=
        rect("median", kLabel, y + 4, median, kBar - 8, "#1d4ed8",
             text::shortened(step.step, html::kLongestShownText) + "：中位数 " + secondsText(step.medianMs));
    svg += textAt(kLabel + p90 + 4, y + 14, secondsText(step.medianMs) + " / " + secondsText(step.p90Ms),
                  " class=\"label\"");
  }
  return svg + "</svg>";
}

}  // namespace vidrella::journal
