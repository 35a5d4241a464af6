/*
 * Keeps the column widths in the settings file through IniFile, which each call opens afresh, so
 * no width is cached here. Restoring falls back column by column, while saving sets every width in
 * memory first and writes the file once at the end.
 */
#include "settings/column_widths.h"

#include <algorithm>
#include <charconv>

#include "common/file_util.h"
#include "settings/ini_file.h"

namespace vidrella::settings {

ColumnWidthStore::ColumnWidthStore(std::string settingsPath) : path_(std::move(settingsPath)) {}

std::string ColumnWidthStore::keyOf(std::size_t column) {
  return "列" + std::to_string(column);
}

std::optional<int> ColumnWidthStore::parseWidth(std::string_view stored) {
  int width = 0;
  const char* end = stored.data() + stored.size();
  auto [stop, error] = std::from_chars(stored.data(), end, width);
  // from_chars stops at the first character that is no digit: "120px" parses as 120 but leaves
  // `stop` short of `end`, so it is refused.
  if (stored.empty() || error != std::errc() || stop != end) return std::nullopt;
  if (width < kMinColumnWidth || width > kMaxColumnWidth) return std::nullopt;
  return width;
}

std::vector<int> ColumnWidthStore::restore(const std::vector<int>& designWidths) const {
  IniFile file(path_);
  std::vector<int> widths = designWidths;
  for (std::size_t column = 0; column < widths.size(); ++column) {
    std::optional<std::string> stored = file.value(kColumnWidthSection, keyOf(column));
    if (!stored) continue;
    if (std::optional<int> width = parseWidth(*stored)) widths[column] = *width;
  }
  return widths;
}

bool ColumnWidthStore::save(const std::vector<int>& widths) const {
  IniFile file(path_);
  // Leaving here means no directory is created for a save that could not succeed.
  if (!file.readable()) return false;
  files::ensureDirectory(files::fromFsPath(files::toFsPath(path_).parent_path()));
  for (std::size_t column = 0; column < widths.size(); ++column) {
    // A width of 5 is stored as 20; stored as it is, parseWidth would refuse it on the next
    // restore.
    int width = std::clamp(widths[column], kMinColumnWidth, kMaxColumnWidth);
    if (!file.setValue(kColumnWidthSection, keyOf(column), std::to_string(width))) return false;
  }
  return file.save();
}

}  // namespace vidrella::settings
