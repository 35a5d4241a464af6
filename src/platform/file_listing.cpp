// The ordered listing of a material folder and the wildcard match it uses.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_util.h"
#include "common/text.h"
#include "platform/file_ops.h"
#include "platform/folder_entries.h"

namespace vidrella::platform {
namespace fs = std::filesystem;

namespace {

char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Index of the character after the one starting at `i` (UTF-8).
std::size_t nextCharIndex(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::vector<std::string_view> splitPatterns(std::string_view patterns) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= patterns.size()) {
    std::size_t bar = patterns.find('|', start);
    if (bar == std::string_view::npos) bar = patterns.size();
    if (bar > start) out.push_back(patterns.substr(start, bar - start));
    start = bar + 1;
  }
  return out;
}

struct NamedEntry {
  std::string sortKey;  // the name with ASCII letters folded
  std::string name;
  bool linked = false;  // a folder reached through a link
  bool operator<(const NamedEntry& other) const {
    return sortKey != other.sortKey ? sortKey < other.sortKey : name < other.name;
  }
};

NamedEntry namedEntry(std::string name, bool linked = false) {
  std::string key = text::asciiLower(name);
  return {std::move(key), std::move(name), linked};
}

// True when `inner` is `outer` or lies inside it.
bool isWithin(const fs::path& inner, const fs::path& outer) {
  auto [outerEnd, innerPos] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outerEnd == outer.end();
}

class FolderLister {
 public:
  FolderLister(std::vector<std::string_view> patterns, bool withSubfolders, std::vector<std::string>& out)
      : patterns_(std::move(patterns)), withSubfolders_(withSubfolders), out_(out) {}

  // `folderText` ends with a separator; `realFolder` is the folder with every link resolved.
  void list(const std::string& folderText, const fs::path& realFolder) {
    std::vector<NamedEntry> fileEntries;
    std::vector<NamedEntry> folders;
    readFolder(folderText, fileEntries, folders);
    std::sort(fileEntries.begin(), fileEntries.end());
    for (std::string_view pattern : patterns_)
      for (const auto& file : fileEntries)
        if (matchesPattern(file.name, pattern)) out_.push_back(folderText + file.name);
    if (!withSubfolders_) return;
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
      std::string childText = folderText + folder.name + kPathSeparator;
      fs::path childReal = realFolder / files::toFsPath(folder.name);
      if (folder.linked) {
        std::error_code ec;
        childReal = fs::canonical(files::toFsPath(childText), ec);
        // A link back to this folder or one above it would list the same tree forever.
        if (ec || isWithin(realFolder, childReal)) continue;
      }
      list(childText, childReal);
    }
  }

 private:
  bool wanted(std::string_view name) const {
    for (std::string_view pattern : patterns_)
      if (matchesPattern(name, pattern)) return true;
    return false;
  }

  void readFolder(const std::string& folderText, std::vector<NamedEntry>& fileEntries,
                  std::vector<NamedEntry>& folders) const {
    detail::forEachFolderEntry(folderText, [&](std::string_view name, detail::EntryKind kind, bool linked) {
      if (kind == detail::EntryKind::Folder && withSubfolders_)
        folders.push_back(namedEntry(std::string(name), linked));
      if (kind == detail::EntryKind::File && wanted(name))
        fileEntries.push_back(namedEntry(std::string(name)));
    });
  }

  std::vector<std::string_view> patterns_;
  bool withSubfolders_;
  std::vector<std::string>& out_;
};

}  // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n = nextCharIndex(name, n);
      ++p;
    } else if (p < pattern.size() && foldAscii(pattern[p]) == foldAscii(name[n])) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      starName = nextCharIndex(name, starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> listFiles(std::string_view folder, std::string_view patterns, bool withSubfolders) {
  std::vector<std::string> out;
  // An empty text would name the root of the drive (or of the whole file system) and list all of it.
  if (folder.empty()) return out;
  std::string folderText = withTrailingSeparator(folder);
  std::error_code ec;
  fs::path realFolder = fs::canonical(files::toFsPath(folderText), ec);
  if (ec) return out;
  FolderLister(splitPatterns(patterns), withSubfolders, out).list(folderText, realFolder);
  return out;
}

bool fileExists(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(files::toFsPath(path), ec);
}

}  // namespace vidrella::platform
