#pragma once
// An INI file read and written by the rules of the Windows profile-string functions the settings file
// was made with, so that files written by the Windows program and by us read the same:
// - section and key names are found without regard to ASCII case; the first of duplicate sections or
//   keys wins; lines starting with ";" are comments;
// - a value is trimmed of blanks and tabs at both ends, then one matching outer pair of double or single
//   quotes is removed; a value comes back cut at kMaxValueBytes bytes of its GBK form;
// - a write changes or adds one line (creating the file and the section when missing), keeps every
//   other line byte for byte, ends its lines with CR LF and replaces the file atomically.
// The file holds GBK bytes; names and values are UTF-8 here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vidrella::settings {

class IniFile {
 public:
  static constexpr std::size_t kMaxValueBytes = 10239;
  // A settings file holds a few dozen short lines; a larger file is not read and never saved over.
  static constexpr std::uint64_t kMaxFileBytes = 16u << 20;

  // Reads the file at `path` (UTF-8 path). A missing file is an empty document.
  explicit IniFile(std::string path);

  const std::string& path() const { return path_; }
  // False when the file exists but could not be read (too large, not a regular file, no permission);
  // such a document is never saved over it.
  bool readable() const { return readable_; }
  // Why the file was not read, naming it; "" when it was read or is missing.
  const std::string& problem() const { return problem_; }

  // The value of `key` in `section`; nullopt when the section or key is missing or the key line has
  // no "=".
  std::optional<std::string> value(std::string_view section, std::string_view key) const;

  // Sets `key` in `section` in memory. Refused (false, nothing changed) for an empty or malformed name
  // and for a value with a line break, which would break the file's lines.
  bool setValue(std::string_view section, std::string_view key, std::string_view value);

  // Writes the document over the file atomically; false when it cannot be written. When the path is a
  // symbolic link, the file it leads to is replaced and the link stays. `ownerOnly`: the file holds a
  // secret and becomes readable by its owner only (a file that is so already stays so either way).
  bool save(bool ownerOnly = false) const;

  // The file's bytes as they would be written.
  std::string bytes() const;

  // One read or one write, as one call of the profile functions does it.
  static std::string readString(const std::string& path, std::string_view section, std::string_view key,
                                std::string_view fallback = {});
  static bool writeString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value);

 private:
  enum class LineKind { Blank, Comment, Section, Entry };
  struct Line {
    std::string bytes;  // GBK, without the line end
    std::string end;    // "\r\n", "\n", or "" for a last line without one
    LineKind kind = LineKind::Blank;
    std::string name;  // of the section or key, UTF-8
  };
  static Line makeLine(std::string bytes, std::string end);

  void parse(std::string_view fileBytes);
  // Index of the first header line of `section`, or -1.
  long findSection(std::string_view section) const;
  // Index of the first line of `key` in the section starting at `header`, or -1.
  long findKey(long header, std::string_view key) const;
  // One past the section's last line that is not blank.
  std::size_t endOfSection(long header) const;
  void ensureLineEnd(std::size_t index);

  // Where each section and key first stands, by ASCII-folded name, so that a lookup costs the same in a
  // file of a million lines; built at the first lookup and dropped when lines are inserted.
  void buildIndex() const;
  void dropIndex() { indexed_ = false; }

  std::string path_;
  bool readable_ = true;
  std::string problem_;
  std::vector<Line> lines_;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string, long> sectionIndex_;  // folded name -> header line
  mutable std::unordered_map<std::string, long> keyIndex_;      // header line, "\n", folded key -> line
};

}  // namespace vidrella::settings
