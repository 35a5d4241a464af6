#pragma once
// `vidrella --report [--since YYYY-MM-DD] [--json | --html FILE]`: the run journal's figures per account,
// printed, or the report page written to FILE.

#include <iostream>
#include <ostream>
#include <string>

#include "app/command_line.h"

namespace vidrella::journal {
struct ReportPageWrite;  // journal/report_html.h
}  // namespace vidrella::journal

namespace vidrella::app {

// Prints the report of the journal under `runDir` as the options ask, or writes its page and prints
// where it went (a page that cannot be written goes to `err` and gives kExitCannotRun); gives the exit
// code.
int printReport(const CommandLine& options, const std::string& runDir, std::ostream& out,
                std::ostream& err = std::cerr);

// The report page of the whole journal under <run>/logs/report.html (the account menu's 打开发布报告).
journal::ReportPageWrite writeReportPageIntoLogs(const std::string& runDir);

}  // namespace vidrella::app
