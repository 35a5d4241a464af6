#pragma once
// The widths the operator gave the account list's columns, kept in the settings file beside the other
// values: section "列宽", one key per column, "列0" for the first column up to "列20" for the last, each
// a width in pixels (a file of an earlier version, up to "列18", gives the columns added since their
// design widths). A missing key, or a value that is not a whole number from kMinColumnWidth to
// kMaxColumnWidth, gives that column its design width; the other columns keep theirs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidrella::settings {

inline constexpr std::string_view kColumnWidthSection = "列宽";
inline constexpr int kMinColumnWidth = 20;
inline constexpr int kMaxColumnWidth = 2000;

class ColumnWidthStore {
 public:
  // `settingsPath` is <run>/data/setsoft.ini.
  explicit ColumnWidthStore(std::string settingsPath);

  // The stored width of each column, the design width where none usable is stored; as many widths as
  // `designWidths` holds.
  std::vector<int> restore(const std::vector<int>& designWidths) const;

  // Stores every width (each brought into the accepted range) in one atomic rewrite of the file, which
  // keeps every other line. False when the file was not written, e.g. it exists but cannot be read.
  bool save(const std::vector<int>& widths) const;

  static std::string keyOf(std::size_t column);
  // The width a stored value holds, nullopt for anything but a whole number in the accepted range.
  static std::optional<int> parseWidth(std::string_view stored);

 private:
  std::string path_;
};

}  // namespace vidrella::settings
