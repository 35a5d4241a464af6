/*
 * Builds the report page as one HTML string and writes it to a file. writeReportPage checks the
 * target path, has the journal's figures gathered into a ReportPage, and passes them to
 * reportHtml, which joins the sections in reading order. Some sections are always there and say so
 * when they have nothing to list; the others return an empty string and vanish. The helpers at the
 * top return finished markup with journal text already escaped, so their results are joined as
 * they are and must not be escaped again. Long lists share one cap and one note about the rows
 * left out.
 */
#include "journal/report_html.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "common/file_util.h"
#include "journal/html_text.h"
#include "journal/report_svg.h"
#include "run/upload_scheduler.h"

namespace vidrella::journal {
namespace {

// The style stands inside the page because the policy in reportHtml admits inline styles only; a
// linked style sheet would not load. Class names such as needs, legend and swatch must agree with
// those the section functions write.
constexpr std::string_view kStyle = R"(
*{box-sizing:border-box}
body{margin:0 auto;max-width:1100px;padding:12px;font-family:system-ui,"Noto Sans CJK SC","Microsoft YaHei",sans-serif;
color:#1f2937;background:#f8fafc;line-height:1.5;overflow-wrap:anywhere}
h1{font-size:1.5em;margin:.2em 0}h2{font-size:1.15em;margin:1.2em 0 .4em;border-bottom:2px solid #e5e7eb}
section{background:#fff;border-radius:8px;padding:8px 12px;margin-bottom:12px;box-shadow:0 1px 2px #0001}
.muted{color:#6b7280;font-size:.9em}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:.92em}
th,td{padding:4px 6px;border-bottom:1px solid #e5e7eb;text-align:left;vertical-align:top}
td.n{text-align:right;white-space:nowrap}
ul.needs{padding-left:1.2em}ul.needs li{margin:.3em 0}
.todo{color:#b45309}
.legend{display:flex;flex-wrap:wrap;gap:4px 12px;font-size:.9em}
.swatch{display:inline-block;width:.9em;height:.9em;border-radius:2px;margin-right:4px;vertical-align:-1px}
svg text{font-size:11px;fill:#374151}
svg .grid{stroke:#e5e7eb;stroke-width:1}
svg .mark-text{font-size:8px;fill:#fff}svg .mark-text.open{fill:#374151}
.reasons{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:10px}
.reasons li{border:1px solid #e5e7eb;border-radius:6px;padding:6px;max-width:100%;width:260px}
.reasons img{display:block;max-width:100%;height:auto;margin-top:4px;border:1px solid #d1d5db}
)";

// Takes a share, not a percentage: 0.875 gives "87.5%". snprintf cuts a text that does not fit
// instead of writing past the buffer.
std::string percentText(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", share * 100.0);
  return text;
}

// The newest rows a long list shows; the rest are counted, and `vidrella --report --json` lists them all.
constexpr std::size_t kMostRowsShown = 200;

std::string orDash(const std::string& text) {
  return text.empty() ? "-" : html::shown(text);
}

// The cache id stays visible beside a nickname, so two accounts with the same nickname can be told
// apart.
std::string accountName(const std::string& cacheId, const std::string& nickname) {
  return nickname.empty() ? html::shown(cacheId) : html::shown(nickname) + "（" + html::shown(cacheId) + "）";
}

// The first row of a list oldest first that shows only its newest kMostRowsShown rows.
std::size_t firstShown(std::size_t rows) {
  // With 250 rows the list starts at index 50 and shows 50 to 249; with 200 or fewer it starts at
  // 0. The comparison comes first because the unsigned subtraction would wrap around for a short
  // list.
  return rows > kMostRowsShown ? rows - kMostRowsShown : 0;
}

// What a capped list says of the rows it leaves out.
std::string leftOutNote(std::size_t leftOut, std::string_view what) {
  // `what` is a fixed counting word from the caller, such as "行" or "条", and goes into the markup
  // unescaped.
  if (leftOut == 0) return {};
  return "<p class=\"muted left-out\">另有 " + std::to_string(leftOut) + " " + std::string(what) +
         "较早，未在此列出；完整列表：<code>vidrella --report --json</code></p>";
}

std::string needsSection(const ReportPage& page) {
  std::string out = "<section id=\"needs\"><h2>需要人工处理的账号</h2>";
  if (page.needs.empty()) return out + "<p>没有需要人工处理的账号。</p></section>";
  out += "<ul class=\"needs\">";
  for (const auto& need : page.needs)
    out += "<li><b>" + accountName(need.cacheId, need.nickname) + "</b>：" + html::shown(need.what) +
           " — <span class=\"todo\">" + html::escape(need.todo) + "</span></li>";
  return out + "</ul></section>";
}

std::string swatch(std::string_view colour) {
  // The colour enters the style attribute as it stands, so it must be a colour chosen by the
  // program, not journal text.
  return "<span class=\"swatch\" style=\"background:" + std::string(colour) + "\"></span>";
}

std::string dailySection(const ReportPage& page) {
  std::string out = "<section id=\"daily\"><h2>每日发布（按账号）与失败</h2>";
  if (page.days.empty()) return out + "<p>这段时间没有发布记录。</p></section>";
  // One list serves the chart and the legend: an account's index in it picks its colour, so a
  // legend built from another order would name the wrong accounts.
  std::vector<std::string> charted = chartedAccounts(page.days);
  out += "<div class=\"scroll\">" + dailyChart(page.days, charted) + "</div><div class=\"legend\">";
  std::map<std::string, std::string> nicknames;
  // An account that is charted but has no figures gets an empty nickname from the map below, and
  // accountName then shows its cache id alone.
  for (const auto& account : page.accounts) nicknames[account.figures.cacheId] = account.figures.nickname;
  for (std::size_t i = 0; i < charted.size(); ++i)
    out += "<span>" + swatch(accountColour(i)) + accountName(charted[i], nicknames[charted[i]]) + "</span>";
  // A set, since an account that publishes on several days must count once. With 9 publishing
  // accounts and 6 of them charted, the legend adds one entry for the other 3.
  std::set<std::string> publishing;
  for (const auto& day : page.days)
    for (const auto& [id, count] : day.published) publishing.insert(id);
  if (publishing.size() > charted.size())
    out += "<span>" + swatch(kOtherAccountsColour) + "其他 " +
           std::to_string(publishing.size() - charted.size()) + " 个账号</span>";
  return out + "<span>" + swatch("#dc2626") + "失败</span></div></section>";
}

std::string accountsSection(const ReportPage& page) {
  std::string out =
      "<section id=\"accounts\"><h2>各账号情况</h2><div class=\"scroll\"><table><thead><tr><th>账号</th>"
      "<th>已发布</th><th>失败</th><th>未确认</th><th>成功率</th><th>最近发布</th><th>最近检查结论</th>"
      "</tr></thead><tbody>";
  for (const auto& account : page.accounts) {
    const auto& f = account.figures;
    // An account without a success rate shows a dash, which keeps "no rate" apart from a real
    // 0.0%.
    out += "<tr><td>" + accountName(f.cacheId, f.nickname) + "</td><td class=\"n\">" +
           std::to_string(f.published) + "</td><td class=\"n\">" + std::to_string(f.failed) +
           "</td><td class=\"n\">" + std::to_string(f.unconfirmed) + "</td><td class=\"n\">" +
           (account.successRate ? percentText(*account.successRate) : "-") + "</td><td>" +
           orDash(f.lastSuccess) + "</td><td>" + orDash(account.healthVerdict) + "</td></tr>";
  }
  out += "</tbody></table></div>";
  // The time of the check is shown because its verdicts are not tied to the range of the report;
  // without a time the page tells how to run one.
  out += page.healthTime.empty()
             ? "<p class=\"muted\">还没有账号检查结果（账号列表右键「检查所有账号」）。</p>"
             : "<p class=\"muted\">检查结论来自 " + html::shown(page.healthTime) + " 的账号检查。</p>";
  return out + "</section>";
}

std::string reasonsSection(const ReportPage& page, std::string_view pageFolder) {
  std::string out = "<section id=\"reasons\"><h2>失败原因</h2>";
  if (page.reasons.empty()) return out + "<p>这段时间没有失败。</p></section>";
  out += "<div class=\"scroll\">" + reasonChart(page.reasons) + "</div><ul class=\"reasons\">";
  for (const auto& reason : page.reasons) {
    out += "<li><b>" + html::escape(reason.text) + "</b>：" + std::to_string(reason.count) + " 次";
    // The link is relative to the folder the page is written to, so pageFolder must be that
    // folder. An empty result means there is nothing to link to, and the item says so instead.
    std::string folder = html::relativeLink(pageFolder, reason.evidence);
    if (!folder.empty()) {
      // The screenshot is looked at only inside this branch, as its address is built from the
      // evidence folder. It loads lazily, so a page with many reasons does not fetch every picture
      // at once.
      out += "<br><a class=\"evidence\" href=\"" + folder + "/\">最新证据</a>";
      if (reason.screenshot)
        out += "<a href=\"" + folder + "/screenshot.png\"><img class=\"thumb\" loading=\"lazy\" src=\"" +
               folder + "/screenshot.png\" alt=\"" + html::escape(reason.text) + " 的页面截图\"></a>";
    } else {
      out += "<br><span class=\"muted\">没有保留的证据</span>";
    }
    out += "</li>";
  }
  return out + "</ul></section>";
}

std::string stepsSection(const ReportPage& page) {
  std::string out = "<section id=\"steps\"><h2>各发布步骤用时（中位数 / 90%）</h2>";
  if (page.steps.empty()) return out + "<p>没有步骤用时记录。</p></section>";
  // The table gives the number of samples beside each median, since a median of two attempts says
  // less than one of two hundred.
  out += "<div class=\"scroll\">" + stepChart(page.steps) +
         "</div><div class=\"scroll\"><table><thead><tr><th>步骤</th><th>次数</th><th>中位数</th>"
         "<th>90%</th></tr></thead><tbody>";
  for (const auto& step : page.steps)
    out += "<tr><td>" + html::shown(step.step) + "</td><td class=\"n\">" + std::to_string(step.samples) +
           "</td><td class=\"n\">" + secondsText(step.medianMs) + "</td><td class=\"n\">" +
           secondsText(step.p90Ms) + "</td></tr>";
  return out + "</tbody></table></div></section>";
}

// A table of a list kept oldest first that shows its newest rows; `cells` gives one row's cells.
template <class Item, class Cells>
std::string newestRowsTable(const std::vector<Item>& items, std::string_view headings, Cells cells,
                            std::string_view what = "个视频") {
  // `cells` must return whole td elements, already escaped, in the number and order of `headings`;
  // nothing here checks that they match. With 230 items the rows are items 30 to 229, and the note
  // below the table counts the 30 earlier ones.
  std::string out =
      "<div class=\"scroll\"><table><thead><tr>" + std::string(headings) + "</tr></thead><tbody>";
  std::size_t first = firstShown(items.size());
  for (std::size_t i = first; i < items.size(); ++i) out += "<tr>" + cells(items[i]) + "</tr>";
  return out + "</tbody></table></div>" + leftOutNote(first, what);
}

// An empty list gives a dash, so a cell without times does not look like a missing one.
std::string timesText(const std::vector<std::string>& times) {
  std::string out;
  for (const auto& time : times) out += (out.empty() ? "" : " ") + html::escape(time);
  return out.empty() ? "-" : out;
}

std::string planSection(const ReportPage& page) {
  // Without a plan the section leaves no trace. It ends with its own line break for that reason,
  // and reportHtml adds none after it.
  if (page.plan.empty()) return {};
  std::string out = "<section id=\"plan\"><h2>发布计划（按日期与账号）</h2>";
  // The view is worked out once and used for both the chart and the sentences below, so the days
  // and accounts they speak of are the ones the chart was given.
  PlanChartView view = planChartView(page.plan);
  out += "<div class=\"scroll\">" + planChart(page.plan, view) + "</div><div class=\"legend\">";
  for (PlanOutcome outcome : kPlanOutcomes)
    out += "<span>" + swatch(planOutcomeColour(outcome)) + std::string(planOutcomeWords(outcome)) + "</span>";
  out +=
      "</div><p class=\"muted\">每个方块是一个计划时间。这里只有运行记录里的计划时间：程序没有运行、"
      "运行没有到达的计划时间不留记录，不在此列出。";
  if (view.earlierDays > 0)
    out += "图中为最近 " + std::to_string(view.dates.size()) + " 天，更早的 " +
           std::to_string(view.earlierDays) + " 天未画出。";
  if (view.otherAccounts > 0)
    out += "计划时间最多的 " + std::to_string(view.accountIds.size()) + " 个账号各占一行，其他 " +
           std::to_string(view.otherAccounts) + " 个账号合为一行，按结果计数。";
  out += "</p>";
  // Headings and cells both run through kPlanOutcomes; a different order in either would put times
  // under the wrong outcome.
  std::string headings = "<th>日期</th><th>账号</th><th>计划</th>";
  for (PlanOutcome outcome : kPlanOutcomes)
    headings += "<th>" + std::string(planOutcomeWords(outcome)) + "</th>";
  // The number in the summary counts all rows, also when the table inside shows only the newest
  // 200.
  out += "<details><summary>按日期与账号的明细（" + std::to_string(page.plan.size()) + " 行）</summary>";
  out += newestRowsTable(
      page.plan, headings,
      [](const AccountPlanDay& day) {
        // The plan column lists all times of the day and the outcome columns divide them up. If
        // 09:00 was published and 18:00 failed, the plan cell reads "09:00 18:00", each time
        // appears again under its outcome, and the other three cells hold a dash.
        std::string cells = "<td>" + html::shown(day.date) + "</td><td>" +
                            accountName(day.cacheId, day.nickname) + "</td><td>" + timesText(day.planned()) +
                            "</td>";
        for (PlanOutcome outcome : kPlanOutcomes)
          cells += "<td>" + timesText(day.timesWith(outcome)) + "</td>";
        return cells;
      },
      "行");
  return out + "</details></section>\n";
}

std::string uncertainSection(const ReportPage& page) {
  // Left out when empty, unlike the accounts that need attention, where an empty list is itself
  // news for the operator.
  if (page.uncertain.empty()) return {};
  std::string out = "<section id=\"uncertain\"><h2>可能已发出、未经平台确认的视频</h2>";
  out += "<p>这些视频保留在原处，程序不会再自动上传。请到平台上查看该账号是否已发布。</p>";
  out += newestRowsTable(
      page.uncertain, "<th>时间</th><th>账号</th><th>视频</th>", [](const UncertainPublication& u) {
        return "<td>" + html::shown(u.time) + "</td><td>" + accountName(u.cacheId, u.nickname) + "</td><td>" +
               html::shown(u.videoPath) + "</td>";
      });
  return out + "</section>";
}

std::string passedOverSection(const ReportPage& page) {
  if (page.passedOver.empty()) return {};
  std::string out = "<section id=\"passed-over\"><h2>平台多次拒绝、当次运行不再尝试的视频</h2>";
  // The number comes from the scheduler's own constant, so the sentence stays true when that limit
  // changes.
  out += "<p>这些视频因同一原因被平台拒绝 " + std::to_string(run::kRefusalsBeforePassingOver) +
         " 次，当次运行不再尝试，视频保留在原处。请检查视频的文件和标题。</p>";
  out += newestRowsTable(
      page.passedOver, "<th>时间</th><th>账号</th><th>视频</th><th>原因</th>", [](const PassedOverVideo& p) {
        // The record holds a reason key; reasonWords turns it into the words shown to the
        // operator.
        return "<td>" + html::shown(p.time) + "</td><td>" + accountName(p.cacheId, p.nickname) + "</td><td>" +
               html::shown(p.videoPath) + "</td><td>" + html::shown(reasonWords(p.reason)) + "</td>";
      });
  return out + "</section>";
}

std::string warningsSection(const ReportPage& page) {
  if (page.warnings.empty()) return {};
  std::string out = "<section id=\"warnings\"><h2>读取时跳过的内容</h2><ul>";
  // The same cap as for the tables, applied by hand because these are list items and not rows.
  std::size_t first = firstShown(page.warnings.size());
  for (std::size_t i = first; i < page.warnings.size(); ++i)
    out += "<li>" + html::shown(page.warnings[i]) + "</li>";
  return out + "</ul>" + leftOutNote(first, "条") + "</section>";
}

}  // namespace

std::string reportHtml(const ReportPage& page, std::string_view pageFolder, std::string_view madeAt) {
  // The policy lets the page load only its inline style and images from its own origin or from
  // disk, since the page may be opened as a local file. A section that needs a script or a remote
  // picture would not work without a change here.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "img-src 'self' file:\">"
      "<title>发布报告</title><style>";
  out += kStyle;
  out += "</style></head><body><h1>发布报告</h1><p class=\"muted\">统计范围：" +
         (page.since.empty() ? std::string("全部记录") : html::shown(page.since) + " 起") + "；生成于 " +
         html::escape(madeAt) + "</p>\n";
  // The sections that can be empty stand without a line break of their own here, so an absent one
  // leaves no blank line.
  out += needsSection(page) + "\n" + dailySection(page) + "\n" + planSection(page) + accountsSection(page) +
         "\n" + reasonsSection(page, pageFolder) + "\n" + stepsSection(page) + "\n" + uncertainSection(page) +
         passedOverSection(page) + warningsSection(page);
  return out + "\n</body></html>\n";
}

ReportPageWrite writeReportPage(std::string_view runDir, std::string_view since, const std::string& path,
                                std::string_view madeAt) {
  ReportPageWrite result;
  std::error_code error;
  // A relative path is taken from the current directory. With the error argument a failure is
  // reported instead of thrown, and an empty path is refused by its own test, whatever absolute()
  // made of it.
  std::filesystem::path target = std::filesystem::absolute(files::toFsPath(path), error);
  if (error || path.empty()) {
    result.problem = "报告页面的路径无法使用：" + path;
    return result;
  }
  // Normalizing works on the text alone: "/a/b/../r.html" becomes "/a/r.html", and symbolic links
  // are not resolved. From here on the result carries the full path, also when a later step fails.
  result.path = files::fromFsPath(target.lexically_normal());
  // This folder is checked now and later serves as the base of the evidence links, so both speak
  // of the place the page really goes to.
  std::string folder = files::fromFsPath(target.lexically_normal().parent_path());
  if (!files::isDirectory(folder)) {
    result.problem = "无法写入报告页面：文件夹不存在：" + folder;
    return result;
  }
  if (files::isDirectory(result.path)) {
    result.problem = "无法写入报告页面：这是一个文件夹：" + result.path;
    return result;
  }
  // Gathering the figures comes after the path checks, so an unusable target is reported without
  // reading the journal.
  ReportPage page = makeReportPage(runDir, since);
  if (!files::writeFileAtomically(result.path, reportHtml(page, folder, madeAt))) {
    result.problem = "无法写入报告页面：" + result.path + "（文件夹不可写或文件被占用）";
    return result;
  }
  // Set only once the write has succeeded; each failure above returns earlier with its message in
  // `problem`.
  result.written = true;
  return result;
}

}  // namespace vidrella::journal
