#pragma once
// The report page as one self-contained HTML file: its styles and charts inline, nothing loaded from
// elsewhere; its only links are relative ones to the evidence folders.

#include <string>
#include <string_view>

#include "journal/report_page.h"

namespace vidrella::journal {

// The page for a file in `pageFolder` (evidence links are made relative to it), made at `madeAt`.
std::string reportHtml(const ReportPage& page, std::string_view pageFolder, std::string_view madeAt);

// Where writing the page went: the file's path, or why it could not be written.
struct ReportPageWrite {
  bool written = false;
  std::string path;     // the page's absolute path
  std::string problem;  // the operator's words when not written
};

// Makes the page of the journal in <run>/logs from `since` on and writes it to `path` atomically.
ReportPageWrite writeReportPage(std::string_view runDir, std::string_view since, const std::string& path,
                                std::string_view madeAt);

}  // namespace vidrella::journal
