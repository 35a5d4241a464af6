#pragma once
// The journal's files: <run>/logs/journal-YYYY-MM-DD.jsonl, one record per line, the day being the
// record's local date. The writer appends and flushes each record on its own (a line cut short by a
// crash is closed before the next record, so it never swallows it); the reader skips, with a warning,
// every line that is not a whole record.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_record.h"

namespace vidrella::journal {

// <run>/logs
std::string logsFolder(std::string_view runDir);
// <logs>/journal-<date>.jsonl
std::string journalFileOf(std::string_view logsDir, std::string_view date);

class JournalWriter {
 public:
  explicit JournalWriter(std::string logsDir) : logsDir_(std::move(logsDir)) {}
  // Appends the record to its day's file and syncs it to the disk; false when it could not, with the
  // system's words and the file in `problem`.
  bool append(const JournalRecord& record, std::string* problem = nullptr);
  bool append(const ConsoleRecord& record, std::string* problem = nullptr);

 private:
  bool appendLine(std::string_view date, std::string line, std::string* problem);

  std::string logsDir_;
  std::mutex mutex_;
};

using WarningSink = std::function<void(const std::string&)>;

// Every record of the journal files in `logsDir`, oldest file first, in line order; only the days from
// `sinceDate` ("YYYY-MM-DD", "" = all). Lines that are not whole records go to `warn` and are skipped.
std::vector<JournalRecord> readJournal(std::string_view logsDir, std::string_view sinceDate = {},
                                       const WarningSink& warn = {});

}  // namespace vidrella::journal
