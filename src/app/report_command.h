#pragma once
// `vidrella --report [--since YYYY-MM-DD] [--json]`: the run journal's figures per account, printed.

#include <ostream>
#include <string>

#include "app/command_line.h"

namespace vidrella::app {

// Prints the report of the journal under `runDir` as the options ask; gives the exit code.
int printReport(const CommandLine& options, const std::string& runDir, std::ostream& out);

}  // namespace vidrella::app
