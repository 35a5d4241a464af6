/*
 * Holds the file as a list of lines, each with its own bytes and line end, so that joining them
 * again reproduces whatever was not changed. Lookups go through an index from folded names to line
 * positions, built on demand and dropped before lines are inserted, because the positions would
 * shift. setValue changes only the document in memory; the file changes when save follows.
 */
#include "settings/ini_file.h"

#include "common/file_util.h"
#include "common/text.h"

namespace vidrella::settings {
namespace {

// What one line of the file is. Names are UTF-8; the value stays in the file's GBK bytes.
// Blanks, tabs, "=", ";" and quotes never occur inside a GBK character, so they are found on the bytes
// directly; "[" and "]" can be the second byte of one, so section names are cut after decoding.
struct ParsedLine {
  enum class Kind { Blank, Comment, Section, Entry };
  Kind kind = Kind::Blank;
  std::string name;
  std::string_view keyBytes;
  std::optional<std::string_view> rawValue;
};

// keyBytes and rawValue are views into `bytes`, so they are usable only while the caller's buffer
// lives unchanged; `name` is a copy of its own.
ParsedLine parseLine(std::string_view bytes) {
  ParsedLine parsed;
  std::string_view line = text::trimBlanks(bytes);
  if (line.empty()) return parsed;
  if (line.front() == ';') {
    parsed.kind = ParsedLine::Kind::Comment;
    return parsed;
  }
  if (line.front() == '[') {
    std::string inner = text::fromGbk(line.substr(1));
    // Text after the "]" is ignored, and a header without one takes the rest of the line as its
    // name.
    if (auto close = inner.find(']'); close != std::string::npos) inner.resize(close);
    parsed.kind = ParsedLine::Kind::Section;
    parsed.name = std::string(text::trimBlanks(inner));
    return parsed;
  }
  parsed.kind = ParsedLine::Kind::Entry;
  // Without "=" the whole line becomes the key and rawValue stays empty, which value() reports as
  // nullopt; "key=" holds a value, the empty string.
  auto equals = line.find('=');
  parsed.keyBytes = text::trimBlanks(line.substr(0, equals));
  parsed.name = text::fromGbk(parsed.keyBytes);
  if (equals != std::string_view::npos) parsed.rawValue = line.substr(equals + 1);
  return parsed;
}

// Length of the GBK (or GB18030 four-byte) character starting at `pos`.
std::size_t gbkCharLength(std::string_view bytes, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (byte(pos) < 0x81 || pos + 1 >= bytes.size()) return 1;
  // A second byte from 0x30 to 0x39 marks a GB18030 four-byte character, since the second byte of
  // a two-byte one starts at 0x40.
  bool fourByte = byte(pos + 1) >= 0x30 && byte(pos + 1) <= 0x39 && pos + 3 < bytes.size();
  return fourByte ? 4 : 2;
}

// At most `limit` bytes, never ending inside a character.
std::string_view cutGbk(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes;
  std::size_t pos = 0;
  // Walks from the front because a second byte can look like a first one, so a boundary cannot be
  // found backwards. With two two-byte characters and a limit of 3, `pos` reaches 2, the next step
  // would be 4, and 2 bytes are returned.
  while (pos < bytes.size()) {
    std::size_t next = pos + gbkCharLength(bytes, pos);
    if (next > limit) break;
    pos = next;
  }
  return bytes.substr(0, pos);
}

std::string_view stripOuterQuotes(std::string_view value) {
  // The size check keeps a lone quote, which is front and back at once, from counting as a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool hasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// A "]" is refused because parseLine would cut the name there: "a]b" would read back as "a".
bool validSectionName(std::string_view name) {
  return !name.empty() && !hasLineBreak(name) && name.find(']') == std::string_view::npos;
}

// Each refused form would read back as something else: "a=b" as key "a", a leading ";" as a
// comment, a leading "[" as a section.
bool validKeyName(std::string_view name) {
  return !name.empty() && !hasLineBreak(name) && name.find('=') == std::string_view::npos &&
         name.front() != ';' && name.front() != '[';
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  files::ReadProblem problem = files::ReadProblem::None;
  if (auto bytes = files::readRegularFile(path_, kMaxFileBytes, &problem)) {
    parse(*bytes);
    return;
  }
  // A missing file stays readable with no lines, so a later save can create it; any other problem
  // blocks save.
  readable_ = problem == files::ReadProblem::Missing;
  if (problem == files::ReadProblem::TooLarge)
    problem_ = "设置文件 " + path_ + " 超过 16 MB，未读取，也不会被覆盖";
  else if (problem == files::ReadProblem::NotRegular)
    problem_ = "设置文件 " + path_ + " 不是普通文件，未读取，也不会被覆盖";
  else if (problem == files::ReadProblem::Unreadable)
    problem_ = "设置文件 " + path_ + " 无法读取，不会被覆盖";
}

void IniFile::parse(std::string_view fileBytes) {
  while (!fileBytes.empty()) {
    auto newline = fileBytes.find('\n');
    std::string_view bytes = fileBytes.substr(0, newline);
    std::string_view end;
    // The last line keeps an empty `end`, so writing back adds no line break the file did not
    // have.
    if (newline == std::string_view::npos) {
      fileBytes = {};
    } else {
      fileBytes.remove_prefix(newline + 1);
      end = "\n";
      if (!bytes.empty() && bytes.back() == '\r') {
        bytes.remove_suffix(1);
        end = "\r\n";
      }
    }
    lines_.push_back(makeLine(std::string(bytes), std::string(end)));
  }
}

IniFile::Line IniFile::makeLine(std::string bytes, std::string end) {
  ParsedLine parsed = parseLine(bytes);
  // `bytes` may be moved only now that parsing is done; from here on keyBytes and rawValue must
  // not be used.
  Line line{std::move(bytes), std::move(end), LineKind::Blank, std::move(parsed.name)};
  switch (parsed.kind) {
    case ParsedLine::Kind::Blank:
      line.kind = LineKind::Blank;
      break;
    case ParsedLine::Kind::Comment:
      line.kind = LineKind::Comment;
      break;
    case ParsedLine::Kind::Section:
      line.kind = LineKind::Section;
      break;
    case ParsedLine::Kind::Entry:
      line.kind = LineKind::Entry;
      break;
  }
  return line;
}

namespace {

// The header's line number keeps equal keys of different sections apart, and the line break, which
// no key contains, separates the two parts: header 1 with key "2x" cannot meet header 12 with key
// "x".
std::string keyIndexName(long header, std::string_view key) {
  return std::to_string(header) + "\n" + text::asciiLower(key);
}

}  // namespace

void IniFile::buildIndex() const {
  sectionIndex_.clear();
  keyIndex_.clear();
  long header = -1;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == LineKind::Section) {
      header = static_cast<long>(i);
      // try_emplace leaves an existing entry alone, which is what makes the first duplicate win.
      sectionIndex_.try_emplace(text::asciiLower(line.name), header);
    } else if (line.kind == LineKind::Entry && header >= 0) {
      keyIndex_.try_emplace(keyIndexName(header, line.name), static_cast<long>(i));
    }
  }
  indexed_ = true;
}

long IniFile::findSection(std::string_view section) const {
  if (!indexed_) buildIndex();
  auto it = sectionIndex_.find(text::asciiLower(text::trimBlanks(section)));
  return it == sectionIndex_.end() ? -1 : it->second;
}

long IniFile::findKey(long header, std::string_view key) const {
  if (!indexed_) buildIndex();
  auto it = keyIndex_.find(keyIndexName(header, text::trimBlanks(key)));
  return it == keyIndex_.end() ? -1 : it->second;
}

// Trailing blank lines stay behind the new key. With the header at 4, keys at 5 and 6, a blank at
// 7 and the next header at 8, the result is 7; a section without lines gives header + 1.
std::size_t IniFile::endOfSection(long header) const {
  std::size_t end = static_cast<std::size_t>(header) + 1;
  for (std::size_t i = end; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::Section) break;
    if (lines_[i].kind != LineKind::Blank) end = i + 1;
  }
  return end;
}

// Only the file's last line can lack an end; without this, a line added after it would run on in
// the same line.
void IniFile::ensureLineEnd(std::size_t index) {
  if (index < lines_.size() && lines_[index].end.empty()) lines_[index].end = "\r\n";
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  long header = findSection(section);
  if (header < 0) return std::nullopt;
  long line = findKey(header, key);
  if (line < 0) return std::nullopt;
  ParsedLine parsed = parseLine(lines_[static_cast<std::size_t>(line)].bytes);
  if (!parsed.rawValue) return std::nullopt;
  // Quotes go before the cut, so they do not count towards the limit, and blanks inside them
  // survive.
  std::string_view value = stripOuterQuotes(text::trimBlanks(*parsed.rawValue));
  return text::fromGbk(cutGbk(value, kMaxValueBytes));
}

bool IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
  section = text::trimBlanks(section);
  key = text::trimBlanks(key);
  // All checks come before the first change, so a refusal leaves the document as it was.
  if (!validSectionName(section) || !validKeyName(key) || hasLineBreak(value)) return false;
  std::string gbkValue = text::toGbk(value);

  long header = findSection(section);
  if (header < 0) {
    if (!lines_.empty()) ensureLineEnd(lines_.size() - 1);
    // The index built by findSection above does not know the new section, so it must be rebuilt at
    // the next lookup.
    dropIndex();
    lines_.push_back(makeLine("[" + text::toGbk(section) + "]", "\r\n"));
    lines_.push_back(makeLine(text::toGbk(key) + "=" + gbkValue, "\r\n"));
    return true;
  }
  // Replacing a line in place moves no other line and keeps its name, so the index stays valid.
  // The line also keeps its own line end.
  if (long index = findKey(header, key); index >= 0) {
    Line& line = lines_[static_cast<std::size_t>(index)];
    // The key keeps the spelling it has in the file.
    std::string keyBytes(parseLine(line.bytes).keyBytes);
    line = makeLine(keyBytes + "=" + gbkValue, line.end);
    return true;
  }
  std::size_t at = endOfSection(header);
  // `at` is at least header + 1, so `at - 1` is the section's last line that is not blank, or the
  // header itself.
  ensureLineEnd(at - 1);
  dropIndex();
  lines_.insert(lines_.begin() + static_cast<long>(at), makeLine(text::toGbk(key) + "=" + gbkValue, "\r\n"));
  return true;
}

std::string IniFile::bytes() const {
  std::string out;
  for (const Line& line : lines_) out += line.bytes + line.end;
  return out;
}

bool IniFile::save(bool ownerOnly) const {
  if (!readable_) return false;
  std::string target = files::writeTarget(path_);
  return ownerOnly ? files::writeOwnerOnlyFileAtomically(target, bytes())
                   : files::writeFileAtomically(target, bytes());
}

std::string IniFile::readString(const std::string& path, std::string_view section, std::string_view key,
                                std::string_view fallback) {
  // The fallback stands in for a missing key only; a key stored with an empty value returns "".
  return IniFile(path).value(section, key).value_or(std::string(fallback));
}

bool IniFile::writeString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value) {
  IniFile file(path);
  // For an unreadable file setValue still succeeds in memory, and it is save that returns false.
  return file.setValue(section, key, value) && file.save();
}

}  // namespace vidrella::settings
