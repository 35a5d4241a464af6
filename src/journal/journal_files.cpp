#include "journal/journal_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/file_util.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vidrella::journal {
namespace {

constexpr std::string_view kPrefix = "journal-";
constexpr std::string_view kSuffix = ".jsonl";

// Whether the file is missing, empty or ends with a line break.
bool endsWithLineBreak(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return true;
  long size = std::ftell(file);
  if (size <= 0) return true;
  if (std::fseek(file, size - 1, SEEK_SET) != 0) return true;
  int last = std::fgetc(file);
  std::fseek(file, 0, SEEK_END);
  return last == '\n';
}

std::FILE* openForAppend(const std::string& path) {
#ifdef _WIN32
  return _wfopen(files::toFsPath(path).c_str(), L"a+b");
#else
  return std::fopen(path.c_str(), "a+b");
#endif
}

bool syncToDisk(std::FILE* file) {
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

// The system's words for an errno value ("No space left on device").
std::string systemWords(int error) {
  return std::generic_category().message(error);
}

}  // namespace

std::string logsFolder(std::string_view runDir) {
  return files::joinPath(runDir, "logs");
}

std::string journalFileOf(std::string_view logsDir, std::string_view date) {
  return files::joinPath(logsDir, std::string(kPrefix) + std::string(date) + std::string(kSuffix));
}

bool JournalWriter::append(const JournalRecord& record, std::string* problem) {
  std::string line = toJsonLine(record) + "\n";
  std::lock_guard lock(mutex_);
  auto fail = [problem](std::string why, const std::string& path) {
    if (problem) *problem = why + ": " + path;
    return false;
  };
  std::error_code ec;
  std::filesystem::create_directories(files::toFsPath(logsDir_), ec);
  if (!files::isDirectory(logsDir_))
    return fail(ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message(), logsDir_);
  const std::string path = journalFileOf(logsDir_, record.date());
  int error = 0;  // the first call's that failed
  auto check = [&error](bool ok) {
    if (!ok && error == 0) error = errno ? errno : EIO;
    return ok;
  };
  errno = 0;
  std::FILE* file = openForAppend(path);
  if (!check(file != nullptr)) return fail(systemWords(error), path);
  if (!endsWithLineBreak(file)) line = "\n" + line;  // closes a line a crash cut short
  check(std::fwrite(line.data(), 1, line.size(), file) == line.size());
  check(std::fflush(file) == 0);
  check(syncToDisk(file));
  check(std::fclose(file) == 0);
  return error == 0 || fail(systemWords(error), path);
}

std::vector<JournalRecord> readJournal(std::string_view logsDir, std::string_view sinceDate,
                                       const WarningSink& warn) {
  std::vector<std::pair<std::string, std::filesystem::path>> days;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(files::toFsPath(logsDir), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = files::fromFsPath(it->path().filename());
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
    std::string date = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (!sinceDate.empty() && date < sinceDate) continue;
    days.emplace_back(date, it->path());
  }
  std::sort(days.begin(), days.end());
  std::vector<JournalRecord> records;
  for (const auto& [date, path] : days) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (auto record = fromJsonLine(line)) {
        records.push_back(std::move(*record));
      } else if (warn) {
        warn(files::fromFsPath(path.filename()) + " line " + std::to_string(number) +
             ": not a whole record (cut short?), skipped");
      }
    }
  }
  return records;
}

}  // namespace vidrella::journal
