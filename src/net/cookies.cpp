/*
 * Picks cookies and the redirect target out of raw response headers, and combines cookie texts for
 * the next request. scanResponseHeaders walks the lines and has cookieEntry cut a Set-Cookie line
 * down to its bare entry. mergeCookies splits both texts, lets received entries win by name, then
 * drops deletions and repeats. No state is kept between calls, and domain, path and expiry play no
 * part.
 */
#include "net/cookies.h"

#include <algorithm>
#include <vector>

#include "common/text.h"

namespace vidrella::net {
namespace {

constexpr std::string_view kSeparator = "; ";

std::vector<std::string> splitEntries(std::string_view text) {
  std::string trimmed(text::trimWhitespace(text));
  // Trimming leaves "a=1; " as "a=1;", whose end is no separator. The added blank restores it, so
  // the entry comes out as "a=1" and not "a=1;".
  if (!trimmed.empty() && trimmed.back() == ';') trimmed += ' ';
  std::vector<std::string> entries;
  std::string_view rest = trimmed;
  while (!rest.empty()) {
    std::size_t end = rest.find(kSeparator);
    std::string_view entry = rest.substr(0, end);
    if (!entry.empty()) entries.emplace_back(entry);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + kSeparator.size());
  }
  return entries;
}

// An entry without "=" counts as all name, because find then gives npos and substr takes the whole
// entry.
std::string_view cookieName(std::string_view entry) {
  return text::trimBlanks(entry.substr(0, entry.find('=')));
}

bool isDeleted(std::string_view entry) {
  constexpr std::string_view kDeleted = "=deleted";
  return entry.size() >= kDeleted.size() && entry.substr(entry.size() - kDeleted.size()) == kDeleted;
}

// The cookie a "Set-Cookie" line carries: its name=value, without the attributes after the first ";".
std::string cookieEntry(std::string_view line) {
  constexpr std::string_view kLabel = "Set-Cookie:";
  std::size_t label = text::findNoCase(line, kLabel);
  std::size_t valueStart = label == std::string_view::npos ? 0 : label + kLabel.size();
  std::string_view value = line.substr(valueStart);
  std::size_t semicolon = value.find(';');
  if (semicolon == std::string_view::npos) {
    std::string rest(line.substr(0, label == std::string_view::npos ? line.size() : label));
    rest += value;
    return std::string(text::trimBlanks(rest));
  }
  return std::string(text::trimBlanks(value.substr(0, semicolon)));
}

}  // namespace

ResponseHeaderFacts scanResponseHeaders(std::string_view headers) {
  ResponseHeaderFacts facts;
  std::size_t start = 0;
  while (start < headers.size()) {
    std::size_t end = headers.find("\r\n", start);
    std::string_view line =
        headers.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? headers.size() : end + 2;

    std::size_t nameEnd = line.find(": ");
    if (nameEnd != std::string_view::npos && line.substr(0, nameEnd) == "Set-Cookie") {
      facts.cookies += cookieEntry(line);
      facts.cookies += kSeparator;
    }
    constexpr std::string_view kLocation = "Location: ";
    if (line.size() >= kLocation.size() && text::equalsNoCase(line.substr(0, kLocation.size()), kLocation))
      facts.location = std::string(line.substr(kLocation.size()));
  }
  if (facts.cookies.ends_with(kSeparator)) facts.cookies.resize(facts.cookies.size() - kSeparator.size());
  return facts;
}

std::string mergeCookies(std::string_view sent, std::string_view received) {
  std::vector<std::string> merged = splitEntries(received);
  for (std::string& entry : splitEntries(sent)) {
    // `merged` grows as the loop runs, so a name repeated among the sent entries keeps only its
    // first value: sent "a=1; a=2" adds just "a=1". Names are compared with case.
    bool named = std::any_of(merged.begin(), merged.end(),
                             [&](const std::string& kept) { return cookieName(kept) == cookieName(entry); });
    if (!named) merged.push_back(std::move(entry));
  }
  // Must come after the merge: the deletion entry first has to keep the sent cookie of that name
  // out. Sent "a=1; b=2" with received "a=deleted" gives "b=2"; erasing earlier would let "a=1"
  // back in.
  std::erase_if(merged, [](const std::string& entry) { return isDeleted(entry); });

  // Views into `merged`, which must not change from here on.
  std::vector<std::string_view> unique;
  std::string out;
  for (const std::string& entry : merged) {
    if (std::find(unique.begin(), unique.end(), entry) != unique.end()) continue;
    unique.push_back(entry);
    if (!out.empty()) out += kSeparator;
    out += entry;
  }
  return out;
}

}  // namespace vidrella::net
