#include "journal/journal_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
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
constexpr std::uint64_t kWholeFile = std::numeric_limits<std::uint64_t>::max();

// Whether the file is missing, empty or ends with a line break.
bool endsWithLineBreak(std::FILE* file) {
  // An error here counts as a finished line, so the record is written without an extra break.
  if (std::fseek(file, 0, SEEK_END) != 0) return true;
  long size = std::ftell(file);
  if (size <= 0) return true;
  if (std::fseek(file, size - 1, SEEK_SET) != 0) return true;
  int last = std::fgetc(file);
  // C requires a repositioning between reading and writing on the same stream.
  std::fseek(file, 0, SEEK_END);
  return last == '\n';
}

// Only a regular file or none: a record written into a pipe or a device would be gone while the
// append looked done.
std::FILE* openForAppend(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(files::toFsPath(path), ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return nullptr;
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

// The day files of the journal from `sinceDate` on, oldest first.
std::vector<std::filesystem::path> dayFiles(std::string_view logsDir, std::string_view sinceDate) {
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
  std::vector<std::filesystem::path> paths;
  for (auto& [date, path] : days) paths.push_back(std::move(path));
  return paths;
}

// Each line of a regular file without its line break, read piece by piece (a day's file may be large);
// a pipe or a device is never opened for reading.
files::ReadProblem forEachLine(const std::string& path, const std::function<void(std::string_view)>& take) {
  std::string pending;  // the start of a line that goes on in the next piece
  files::ReadProblem problem = files::readRegularFileInPieces(path, kWholeFile, [&](std::string_view piece) {
    for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(end + 1)) {
      if (pending.empty()) {
        take(piece.substr(0, end));
      } else {
        pending.append(piece.substr(0, end));
        take(pending);
        pending.clear();
      }
    }
    pending.append(piece);
  });
  if (!pending.empty()) take(pending);
  return problem;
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
  return appendLine(record.date(), toJsonLine(record) + "\n", problem);
}

bool JournalWriter::append(const ConsoleRecord& record, std::string* problem) {
  return appendLine(record.date(), toJsonLine(record) + "\n", problem);
}

bool JournalWriter::appendLine(std::string_view date, std::string line, std::string* problem) {
  std::lock_guard lock(mutex_);
  auto fail = [problem](std::string why, const std::string& path) {
    if (problem) *problem = why + ": " + path;
    return false;
  };
  std::error_code ec;
  std::filesystem::create_directories(files::toFsPath(logsDir_), ec);
  if (!files::isDirectory(logsDir_))
    return fail(ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message(), logsDir_);
  const std::string path = journalFileOf(logsDir_, date);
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
  std::vector<JournalRecord> records;
  for (const auto& path : dayFiles(logsDir, sinceDate)) {
    std::string name = files::fromFsPath(path.filename());
    int number = 0;
    files::ReadProblem problem = forEachLine(files::fromFsPath(path), [&](std::string_view line) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) return;
      if (auto record = fromJsonLine(line)) {
        records.push_back(std::move(*record));
      } else if (warn && !isOtherKindOfRecord(line)) {
        warn(name + " line " + std::to_string(number) + ": not a whole record (cut short?), skipped");
      }
    });
    if (problem == files::ReadProblem::None || problem == files::ReadProblem::Missing || !warn) continue;
    warn(name + (problem == files::ReadProblem::NotRegular
                     ? ": not a regular file (a pipe or a device?), passed over"
                     : ": cannot be read, passed over"));
  }
  return records;
}

}  // namespace vidrella::journal
