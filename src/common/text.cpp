/*
 * Works on UTF-8 text byte by byte. Counting and cutting step from character to character by the
 * length each lead byte announces, without validating the encoding. Comparison, search and
 * replacement without case all rest on one folding of A to Z, which leaves the bytes of multi-byte
 * characters alone. The trim functions return views into the caller's text, so that text must
 * outlive them.
 */
#include "common/text.h"

#include <algorithm>
#include <limits>

namespace vidrella::text {
namespace {

// Explicit ranges keep the result independent of the locale, and bytes above 0x7F pass through
// unchanged.
char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for a stray continuation byte).
std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Byte length of the character at `pos`, a CR LF pair counting as one character.
std::size_t characterLength(std::string_view s, std::size_t pos) {
  if (s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') return 2;
  std::size_t len = utf8SequenceLength(static_cast<unsigned char>(s[pos]));
  // A sequence cut off by the end of the text counts as one character, so callers never step past
  // the end.
  return std::min(len, s.size() - pos);
}

}  // namespace

std::size_t charCount(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < utf8.size(); pos += characterLength(utf8, pos)) ++count;
  return count;
}

std::string leftChars(std::string_view utf8, std::size_t n) {
  std::size_t pos = 0;
  // With n = 2, "a", CR, LF, "b" is cut after the LF, at byte 3.
  for (std::size_t taken = 0; taken < n && pos < utf8.size(); ++taken) pos += characterLength(utf8, pos);
  return std::string(utf8.substr(0, pos));
}

std::int64_t leadingNumber(std::string_view s) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. 922337203685477580 may still
    // take a 7, giving exactly kMax, but an 8 saturates.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = foldAscii(c);
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  return true;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position without moving pos, so the loop would never end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

std::size_t findNoCase(std::string_view haystack, std::string_view needle, std::size_t start) {
  if (needle.size() > haystack.size()) return std::string_view::npos;
  // An empty needle matches at `start` itself, provided that is not past the end.
  for (std::size_t i = start; i + needle.size() <= haystack.size(); ++i)
    if (equalsNoCase(haystack.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

std::size_t countNoCase(std::string_view haystack, std::string_view needle) {
  // Without this, an empty needle would be found at the same pos forever.
  if (needle.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t pos = 0; (pos = findNoCase(haystack, needle, pos)) != std::string_view::npos;
       pos += needle.size())
    ++count;
  return count;
}

namespace {
std::string_view trimAny(std::string_view s, std::string_view what) {
  std::size_t first = s.find_first_not_of(what);
  if (first == std::string_view::npos) return {};
  std::size_t last = s.find_last_not_of(what);
  return s.substr(first, last - first + 1);
}
}  // namespace

std::string_view trimBlanks(std::string_view s) {
  return trimAny(s, " \t");
}

std::string_view trimWhitespace(std::string_view s) {
  return trimAny(s, " \t\r\n");
}

std::string replaceAllNoCase(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  std::size_t start = 0;
  // Searches the source, never `out`, so replacing "a" by "aa" still ends.
  for (std::size_t at = findNoCase(s, from); at != std::string_view::npos; at = findNoCase(s, from, start)) {
    out.append(s.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace vidrella::text
