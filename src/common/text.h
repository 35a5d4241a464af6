#pragma once
// Text helpers. All text inside the program is UTF-8; GBK appears only at the edges that fix it
// (the settings file, HTTP bodies without a declared charset).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vidrella::text {

// Decodes bytes written by a Windows program in code page 936 (GBK). Four-byte GB18030 sequences are
// understood too, so everything toGbk writes comes back. A byte that starts no valid sequence becomes
// U+FFFD.
std::string fromGbk(std::string_view gbk);

// Encodes UTF-8 as GBK bytes. Every GBK character gets its GBK bytes; any other character gets its
// GB18030 four-byte form, so nothing is lost. Invalid UTF-8 bytes become "?".
std::string toGbk(std::string_view utf8);

// Converts between UTF-8 and a named charset ("utf-8", "big5", ...). Gives false when no converter
// knows the charset.
bool convertToUtf8(std::string_view bytes, std::string_view charset, std::string& out);

// Number of characters: a Chinese character is one, a CR LF pair is one.
std::size_t charCount(std::string_view utf8);

// The first n characters, never cutting inside a character (CR LF counts as one).
std::string leftChars(std::string_view utf8, std::size_t n);

// `text` shortened to at most `chars` characters, ending in "…" when cut (never inside a character).
std::string shortened(std::string_view utf8, std::size_t chars);

// `text` safe inside an HTML element or a quoted attribute: & < > " ' as entities, control characters
// other than tab and line break dropped.
std::string htmlEscaped(std::string_view text);

// Text safe to print on a terminal: UTF-8 characters and tabs stay as they are; every other control
// character (C0, DEL, C1) and every byte that is not UTF-8 is shown escaped: \a \b \n \v \f \r, \x1b for
// other bytes below 0x80 and the invalid ones, \u009b for a C1 character. With `keepLineBreaks` a line
// break stays a line break.
std::string printable(std::string_view text, bool keepLineBreaks = false);

// The value of the leading decimal digits; 0 when the text does not start with a digit.
// Saturates at INT64_MAX instead of overflowing.
std::int64_t leadingNumber(std::string_view s);

// Case folding of ASCII letters only; every other byte stays as it is.
std::string asciiLower(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);

// Every occurrence of `from` replaced by `to`, scanning left to right without re-scanning the
// replacement. An empty `from` leaves the text unchanged.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// replaceAll with `from` matched without regard to ASCII case ("{Nick}" for "{nick}").
std::string replaceAllNoCase(std::string_view s, std::string_view from, std::string_view to);

// Position of `needle` in `haystack` from `start`, ASCII letters compared without regard to case;
// npos when absent.
std::size_t findNoCase(std::string_view haystack, std::string_view needle, std::size_t start = 0);

// Non-overlapping occurrences of `needle`, ASCII case ignored. An empty needle counts 0.
std::size_t countNoCase(std::string_view haystack, std::string_view needle);

// Blanks and tabs removed at both ends.
std::string_view trimBlanks(std::string_view s);
// Blanks, tabs, CR and LF removed at both ends.
std::string_view trimWhitespace(std::string_view s);

}  // namespace vidrella::text
