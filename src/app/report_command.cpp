#include "app/report_command.h"

#include "journal/journal_report.h"

namespace vidrella::app {

int printReport(const CommandLine& options, const std::string& runDir, std::ostream& out) {
  journal::Report report = journal::makeReport(runDir, options.reportSince);
  out << (options.reportJson ? journal::reportJson(report) : journal::reportTable(report)) << std::flush;
  return kExitOk;
}

}  // namespace vidrella::app
