/*
 * Gives a run folder's journal either as printed figures or as an HTML page. Both functions that
 * write a page use journal::writeReportPage stamped with the current local time, and differ in the
 * start date and target file.
 */
#include "app/report_command.h"

#include <chrono>

#include "common/clock.h"
#include "common/file_util.h"
#include "journal/journal_files.h"
#include "journal/journal_report.h"
#include "journal/report_html.h"

namespace vidrella::app {
namespace {

std::string now() {
  return formatLocalTime(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S");
}

}  // namespace

int printReport(const CommandLine& options, const std::string& runDir, std::ostream& out, std::ostream& err) {
  // An HTML file name wins over the JSON flag: with both set, only the page is written.
  if (!options.reportHtml.empty()) {
    journal::ReportPageWrite page =
        journal::writeReportPage(runDir, options.reportSince, options.reportHtml, now());
    if (!page.written) {
      err << "vidrella: " << page.problem << std::endl;
      return kExitCannotRun;
    }
    out << "报告页面已写入：" << page.path << std::endl;
    return kExitOk;
  }
  journal::Report report = journal::makeReport(runDir, options.reportSince);
  out << (options.reportJson ? journal::reportJson(report) : journal::reportTable(report)) << std::flush;
  return kExitOk;
}

journal::ReportPageWrite writeReportPageIntoLogs(const std::string& runDir) {
  std::string logs = journal::logsFolder(runDir);
  // The folder must exist before the page is written into it.
  files::ensureDirectory(logs);
  return journal::writeReportPage(runDir, {}, files::joinPath(logs, "report.html"), now());
}

}  // namespace vidrella::app
