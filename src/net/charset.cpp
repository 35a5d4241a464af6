/*
 * Finds the charset a page declares and decodes the body with it: bodyToText asks declaredCharset
 * first, and GBK is both the default and the fallback when conversion fails.
 */
#include "net/charset.h"

#include <regex>

#include "common/text.h"

namespace vidrella::net {
namespace {

constexpr std::size_t kCharsetWindow = 1024;

const std::regex& metaCharsetPattern() {
  // "." stops at line ends, so the tag and its charset must stand on one line.
  static const std::regex pattern(R"(<meta.+?charset=[^\w]?([-\w]+))",
                                  std::regex::ECMAScript | std::regex::icase);
  return pattern;
}

}  // namespace

std::string declaredCharset(std::string_view body) {
  // The match holds iterators into this string, so it must stay a named copy that lives until
  // match[1] has been read.
  std::string window(body.substr(0, kCharsetWindow));
  std::smatch match;
  if (!std::regex_search(window, match, metaCharsetPattern())) return {};
  return match[1].str();
}

std::string bodyToText(std::string_view body) {
  std::string charset = declaredCharset(body);
  if (charset.empty() || charset == "gbk" || charset == "gb2312") return text::fromGbk(body);
  std::string converted;
  if (text::convertToUtf8(body, charset, converted)) return converted;
  return text::fromGbk(body);
}

}  // namespace vidrella::net
