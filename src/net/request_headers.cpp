/*
 * Assembles a request's header text in steps whose order matters. buildRequestHeaders puts the
 * caller's lines first, so that a default is added only where its name is not found, then rewrites
 * the names, and only then looks for the keep-alive line, because that search is case-sensitive.
 * Cookies come last and give way to a Cookie line already in the text. No state is kept between
 * calls.
 */
#include "net/request_headers.h"

#include <array>
#include <vector>

#include "common/text.h"

namespace vidrella::net {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr int kPost = 1;

struct DefaultHeader {
  std::string_view line;
  // The search text ends in a colon, with or without a space, so "Accept: " is not found in
  // "Accept-Language: en" and the Accept default is still added.
  std::string_view lookedFor;
  bool postOnly = false;
};

constexpr std::array<DefaultHeader, 6> kDefaultHeaders{{
    {"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
     "User-Agent: "},
    {"Accept: text/html, application/xhtml+xml, */*\r\n", "Accept: "},
    {"Accept-Encoding: identity\r\n", "Accept-Encoding: "},
    {"Accept-Language: zh-cn\r\n", "Accept-Language: "},
    {"Content-Type: application/x-www-form-urlencoded\r\n", "Content-Type:", true},
    {"Cache-Control: no-cache\r\n", "Cache-Control: "},
}};

// The pieces are views into `text`, which must outlive them. A text ending in CR LF gives a last
// empty piece, which normaliseHeaderNames drops for want of a colon.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(kCrLf, start)) != std::string_view::npos; start = end + kCrLf.size())
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void addMissingDefaults(std::string& text, int method) {
  for (const DefaultHeader& header : kDefaultHeaders) {
    if (header.postOnly && method != kPost) continue;
    if (text::findNoCase(text, header.lookedFor) == std::string::npos) text += header.line;
  }
}

// A keep-alive the caller asked for is the connection's default anyway; the explicit line goes.
void dropKeepAlive(std::string& text) {
  if (text.find("Connection") == std::string::npos) return;
  constexpr std::string_view kLabel = "Connection: ";
  // The last Connection line decides: "close" there leaves the text as it is.
  std::size_t last = text.rfind(kLabel);
  if (last == std::string::npos) return;
  std::size_t valueStart = last + kLabel.size();
  std::size_t valueEnd = text.find(kCrLf, valueStart);
  std::string_view value = std::string_view(text).substr(
      valueStart, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
  if (value == "keep-alive") text = text::replaceAll(text, "Connection: keep-alive\r\n", "");
}

void appendCookies(std::string& text, std::string_view cookies) {
  if (cookies.empty() || text::findNoCase(text, "Cookie:") != std::string::npos) return;
  // normaliseHeaderNames leaves the last line without CR LF, so this one closes it before the
  // cookies.
  text += kCrLf;
  if (text::findNoCase(cookies, "Cookie:") == std::string::npos) text += "Cookie: ";
  text += cookies;
  text += kCrLf;
}

}  // namespace

std::string normaliseHeaderNames(std::string_view headers) {
  std::string out;
  bool first = true;
  for (std::string_view line : splitLines(headers)) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    for (std::size_t i = 0; i < name.size(); ++i)
      if (i == 0 || name[i - 1] == '-') name[i] = upperAscii(name[i]);
    // The separator goes before each kept line but the first, so a dropped line leaves no gap.
    if (!first) out += kCrLf;
    first = false;
    out += name;
    out += line.substr(colon);
  }
  return out;
}

std::string buildRequestHeaders(std::string_view extraHeaders, std::string_view cookies,
                                const HeaderOptions& options) {
  std::string text;
  if (!extraHeaders.empty()) {
    text = extraHeaders;
    text += kCrLf;
  }
  if (options.completeHeaders) addMissingDefaults(text, options.method);
  if (options.normaliseNames) text = normaliseHeaderNames(text);
  dropKeepAlive(text);
  appendCookies(text, cookies);
  return text;
}

}  // namespace vidrella::net
