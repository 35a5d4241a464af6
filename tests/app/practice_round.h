#pragma once
// What the end-to-end tests of a practice round share: accounts with their own videos, and the run
// journal's records as the program left them.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/account_files.h"
#include "journal/journal_record.h"
#include "program_runner.h"
#include "run/publisher.h"
#include "temp_dir.h"

namespace vidrella::testing {

// An account with `videos` videos of `bytes` bytes each (each its own content) and their covers.
inline void addPracticeAccount(const TempDir& dir, const std::string& id, int videos, std::size_t bytes,
                               const std::string& proxy = {}) {
  accounts::AccountFiles(dir.path()).create({"自动获取", dir.file("m" + id), id, proxy});
  for (int v = 1; v <= videos; ++v) {
    std::string name = "m" + id + "/视频" + std::to_string(v);
    dir.write(name + ".mp4", id + name + std::string(bytes, 'v'));
    dir.write(name + ".jpg", "jpeg");
  }
}

// Every record of the run journal.
inline std::vector<journal::JournalRecord> journalRecords(const TempDir& dir) {
  std::vector<journal::JournalRecord> records;
  if (!std::filesystem::exists(dir.file("logs"))) return records;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("logs"))) {
    if (!entry.path().filename().string().starts_with("journal-")) continue;
    std::string text = readText(entry.path().string());
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      if (auto record = journal::fromJsonLine(std::string_view(text).substr(start, end - start)))
        records.push_back(*record);
  }
  return records;
}

inline int countOf(const std::vector<journal::JournalRecord>& records, const std::string& id,
                   journal::AttemptResult result) {
  return static_cast<int>(std::count_if(
      records.begin(), records.end(), [&](const auto& r) { return r.cacheId == id && r.result == result; }));
}

// Every record, one per line, for failure messages.
inline std::string describeRecords(const std::vector<journal::JournalRecord>& records) {
  std::string text;
  for (const auto& r : records)
    text += r.cacheId + " " + std::string(journal::resultKey(r.result)) +
            " reason=" + std::string(run::reasonKey(r.reason)) + " step=" + r.step + " detail=" + r.detail +
            " video=" + r.videoPath + "\n";
  return text;
}

}  // namespace vidrella::testing
