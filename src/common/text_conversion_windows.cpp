// Text conversion through the Windows code page functions. GBK is code page 936; characters outside it
// take their GB18030 four-byte form: those beyond the BMP by GB18030's linear rule, the others through
// code page 54936 (GB18030), which every Windows has (Wine 8 does not, and writes "?" for them).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "common/text.h"
#include "common/wide_text.h"

namespace vidrella::text {
namespace {

constexpr UINT kGbk = 936;
constexpr UINT kGb18030 = 54936;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEuro = "\xE2\x82\xAC";         // U+20AC, which code page 936 keeps at 0x80

// GB18030 maps U+10000..U+10FFFF in order onto the four-byte codes from 90 30 81 30.
constexpr std::uint32_t kSupplementaryBase = 0x10000;
constexpr unsigned char kSupplementaryFirstByte = 0x90;

bool isAsciiOnly(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string utf8FromWide(const wchar_t* wide, int length) {
  return wide_text::toUtf8(std::wstring_view(wide, static_cast<std::size_t>(length > 0 ? length : 0)));
}

// The whole text decoded strictly, or false when any byte sequence is invalid in the code page.
bool decodeStrict(UINT codePage, std::string_view bytes, std::string& out) {
  if (bytes.empty()) return true;
  int length = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), n);
  out.append(utf8FromWide(wide.data(), n));
  return true;
}

void appendCodePoint(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool inRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// Decodes one GB18030 four-byte code (its shape already checked); false when it names no character.
bool decodeFourBytes(std::string_view code, std::string& out) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(code[i]); };
  if (b(0) >= kSupplementaryFirstByte) {
    std::uint32_t index =
        (b(0) - 0x90u) * 12600u + (b(1) - 0x30u) * 1260u + (b(2) - 0x81u) * 10u + (b(3) - 0x30u);
    if (index > 0x10FFFF - kSupplementaryBase) return false;
    appendCodePoint(kSupplementaryBase + index, out);
    return true;
  }
  return decodeStrict(kGb18030, code, out);
}

// Decodes byte by byte where the whole text is not valid code page 936: each byte that starts no valid
// sequence becomes U+FFFD (0x80, the euro sign of code page 936, becomes "€").
std::string decodeLenient(std::string_view gbk) {
  std::string out;
  std::size_t i = 0;
  while (i < gbk.size()) {
    unsigned char lead = static_cast<unsigned char>(gbk[i]);
    std::size_t left = gbk.size() - i;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(gbk[i + k]); };
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    if (inRange(lead, 0x81, 0xFE) && left >= 4 && inRange(at(1), 0x30, 0x39) && inRange(at(2), 0x81, 0xFE) &&
        inRange(at(3), 0x30, 0x39) && decodeFourBytes(gbk.substr(i, 4), out)) {
      i += 4;
      continue;
    }
    if (inRange(lead, 0x81, 0xFE) && left >= 2 && at(1) >= 0x40 && at(1) != 0x7F && at(1) != 0xFF &&
        decodeStrict(kGbk, gbk.substr(i, 2), out)) {
      i += 2;
      continue;
    }
    out.append(lead == 0x80 ? kEuro : kReplacement);
    ++i;
  }
  return out;
}

// Length of the valid UTF-8 sequence at `pos` and its code point; 0 when the bytes there are invalid.
std::size_t readUtf8(std::string_view s, std::size_t pos, std::uint32_t& cp) {
  unsigned char lead = static_cast<unsigned char>(s[pos]);
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
  if (length == 0 || pos + length > s.size()) return 0;
  cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char c = static_cast<unsigned char>(s[pos + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// The code page's bytes for the wide text; false when the code page lacks a character.
bool encodeExact(UINT codePage, const wchar_t* wide, int length, std::string& out) {
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultFlag = codePage == kGb18030 ? nullptr : &usedDefault;  // 54936 refuses the flag
  DWORD flags = codePage == kGb18030 ? 0 : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, nullptr, usedDefaultFlag);
  if (n <= 0) return false;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, wide, length, bytes.data(), n, nullptr, usedDefaultFlag);
  if (usedDefault) return false;
  out.append(bytes);
  return true;
}

void appendFourBytesOfSupplementary(std::uint32_t cp, std::string& out) {
  std::uint32_t index = cp - kSupplementaryBase;
  out.push_back(static_cast<char>(0x90 + index / 12600));
  out.push_back(static_cast<char>(0x30 + index / 1260 % 10));
  out.push_back(static_cast<char>(0x81 + index / 10 % 126));
  out.push_back(static_cast<char>(0x30 + index % 10));
}

void encodeCharacter(std::uint32_t cp, std::string& out) {
  if (cp >= kSupplementaryBase) {
    appendFourBytesOfSupplementary(cp, out);
    return;
  }
  wchar_t wide = static_cast<wchar_t>(cp);
  if (encodeExact(kGbk, &wide, 1, out)) return;
  if (IsValidCodePage(kGb18030) && encodeExact(kGb18030, &wide, 1, out)) return;
  out.push_back('?');
}

struct NamedCodePage {
  std::string_view name;
  UINT codePage;
};

constexpr NamedCodePage kCodePages[] = {
    {"utf-8", CP_UTF8},     {"utf8", CP_UTF8},      {"gbk", kGbk},          {"gb2312", kGbk},
    {"cp936", kGbk},        {"gb18030", kGb18030},  {"big5", 950},          {"cp950", 950},
    {"shift_jis", 932},     {"sjis", 932},          {"euc-jp", 20932},      {"euc-kr", 949},
    {"iso-8859-1", 28591},  {"latin1", 28591},      {"iso-8859-2", 28592},  {"iso-8859-5", 28595},
    {"iso-8859-15", 28605}, {"us-ascii", 20127},    {"ascii", 20127},       {"koi8-r", 20866},
    {"koi8-u", 21866},      {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256},
    {"windows-1257", 1257}, {"windows-1258", 1258},
};

}  // namespace

std::string fromGbk(std::string_view gbk) {
  if (isAsciiOnly(gbk)) return std::string(gbk);
  std::string out;
  if (decodeStrict(kGbk, gbk, out)) return out;
  return decodeLenient(gbk);
}

std::string toGbk(std::string_view utf8) {
  if (isAsciiOnly(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::uint32_t cp = 0;
    std::size_t length = readUtf8(utf8, pos, cp);
    if (length == 0) {
      out.push_back('?');
      ++pos;
      continue;
    }
    if (length == 1) {
      out.push_back(static_cast<char>(cp));
    } else {
      encodeCharacter(cp, out);
    }
    pos += length;
  }
  return out;
}

bool convertToUtf8(std::string_view bytes, std::string_view charset, std::string& out) {
  std::string name = asciiLower(trimBlanks(charset));
  for (const auto& known : kCodePages) {
    if (known.name != name) continue;
    if (known.codePage == kGbk || known.codePage == kGb18030) {
      out = fromGbk(bytes);
      return true;
    }
    if (!IsValidCodePage(known.codePage)) return false;
    out.clear();
    if (!decodeStrict(known.codePage, bytes, out)) {
      // Without the strict flag each invalid sequence becomes the code page's default character.
      int length = static_cast<int>(bytes.size());
      int n = MultiByteToWideChar(known.codePage, 0, bytes.data(), length, nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
      if (n > 0) MultiByteToWideChar(known.codePage, 0, bytes.data(), length, wide.data(), n);
      out = utf8FromWide(wide.data(), n);
    }
    return true;
  }
  return false;
}

}  // namespace vidrella::text
