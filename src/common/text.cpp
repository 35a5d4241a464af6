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

std::string shortened(std::string_view utf8, std::size_t chars) {
  if (charCount(utf8) <= chars) return std::string(utf8);
  return chars == 0 ? std::string() : leftChars(utf8, chars - 1) + "…";
}

namespace {

// Byte length of the well-formed UTF-8 character at `pos` of two or more bytes; 0 when there is none.
std::size_t wellFormedLength(std::string_view s, std::size_t pos) {
  auto byte = [&s](std::size_t at) { return static_cast<unsigned char>(s[at]); };
  unsigned char lead = byte(pos);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || pos + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
  unsigned char second = byte(pos + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;  // overlong, a surrogate or beyond U+10FFFF
  return length;
}

std::string hexEscape(std::string_view prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(prefix);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0x0F];
  return out;
}

std::string controlEscape(unsigned char c) {
  switch (c) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      return hexEscape("\\x", c, 2);
  }
}

}  // namespace

std::string printable(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      bool plain = (c >= 0x20 && c != 0x7F) || c == '\t' || (c == '\n' && keepLineBreaks);
      if (plain)
        out += static_cast<char>(c);
      else
        out += controlEscape(c);
      ++pos;
      continue;
    }
    std::size_t length = wellFormedLength(text, pos);
    if (length == 0) {
      out += hexEscape("\\x", c, 2);
      ++pos;
      continue;
    }
    auto second = static_cast<unsigned char>(text[pos + 1]);
    if (c == 0xC2 && second < 0xA0)  // U+0080..U+009F: C1 controls, CSI among them
      out += hexEscape("\\u", second, 4);
    else
      out.append(text.substr(pos, length));
    pos += length;
  }
  return out;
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

std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        break;
    }
  }
  return out;
}

}  // namespace vidrella::text
