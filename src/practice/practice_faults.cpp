/*
 * Turns a comma-separated list of name=value entries into a set of faults. A table maps each name
 * to a reader, a function that checks the value and stores it in the member it was built for, and
 * to the wording used when the value is refused. The parser walks the text from left to right and
 * stops at the first bad entry, giving back no faults at all, so a half-read set does not reach
 * the caller. A new fault needs a member, a table entry and, if it acts by itself, a term in
 * any().
 */
#include "practice/practice_faults.h"

#include <functional>
#include <limits>
#include <map>
#include <set>

#include "common/text.h"

namespace vidrella::practice {
namespace {

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A whole number of at most nine digits from `least` to `most`.
std::optional<std::int64_t> wholeNumber(std::string_view text, std::int64_t least, std::int64_t most) {
  // Nine digits stay below 2^31, so the value also fits the int members it is cast to.
  if (!allDigits(text) || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  if (value < least || value > most) return std::nullopt;
  return value;
}

// A share from 0 to 1 written with a point: "0", "1", "0.25", ".5".
std::optional<double> rate(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // At least one side is needed, and a point must be followed by digits, so "1." and "." are
  // refused while ".5" passes.
  if ((whole.empty() && fraction.empty()) || (!whole.empty() && !allDigits(whole)) ||
      (point != std::string_view::npos && !allDigits(fraction)) || whole.size() > 9 || fraction.size() > 9)
    return std::nullopt;
  double value = 0;
  for (char c : whole) value = value * 10 + (c - '0');
  // unit is the weight of the next digit: "0.25" adds 2 * 0.1, then 5 * 0.01.
  double unit = 0.1;
  for (char c : fraction) {
    value += (c - '0') * unit;
    unit /= 10;
  }
  if (value > 1) return std::nullopt;
  return value;
}

// How one entry's value is read and stored; false for a bad value.
using Reader = std::function<bool(std::string_view, PracticeFaults&)>;

// The returned reader remembers which member to set, and leaves it unchanged when the value is
// bad.
Reader rateOf(double PracticeFaults::*member) {
  return [member](std::string_view value, PracticeFaults& faults) {
    const auto r = rate(value);
    if (r) faults.*member = *r;
    return r.has_value();
  };
}

Reader countOf(int PracticeFaults::*member, std::int64_t least, std::int64_t most) {
  return [=](std::string_view value, PracticeFaults& faults) {
    const auto n = wholeNumber(value, least, most);
    if (n) faults.*member = static_cast<int>(*n);
    return n.has_value();
  };
}

// Takes up to a day, 86400 seconds, and stores it as milliseconds: 3 becomes 3000.
Reader secondsOf(std::chrono::milliseconds PracticeFaults::*member) {
  return [member](std::string_view value, PracticeFaults& faults) {
    const auto n = wholeNumber(value, 0, 24 * 3600);
    if (n) faults.*member = std::chrono::seconds(*n);
    return n.has_value();
  };
}

struct Entry {
  Reader read;
  const char* expected;  // for the message about a bad value
};

// Built at first use and then shared. std::less<> allows lookup by string_view without making a
// string, and the sorted keys put the names in the error message in alphabetical order.
const std::map<std::string, Entry, std::less<>>& entries() {
  static const std::map<std::string, Entry, std::less<>> known = {
      {"slow", {rateOf(&PracticeFaults::slow), "a rate from 0 to 1"}},
      {"slow-seconds", {secondsOf(&PracticeFaults::slowTime), "whole seconds"}},
      {"http500", {rateOf(&PracticeFaults::http500), "a rate from 0 to 1"}},
      {"stall", {rateOf(&PracticeFaults::stall), "a rate from 0 to 1"}},
      {"stall-percent", {countOf(&PracticeFaults::stallPercent, 0, 99), "a whole percent from 0 to 99"}},
      {"spinner", {rateOf(&PracticeFaults::spinner), "a rate from 0 to 1"}},
      {"spinner-seconds", {secondsOf(&PracticeFaults::spinnerTime), "whole seconds"}},
      {"hidden-list", {rateOf(&PracticeFaults::hiddenList), "a rate from 0 to 1"}},
      {"dialog", {rateOf(&PracticeFaults::dialog), "a rate from 0 to 1"}},
      {"logout", {countOf(&PracticeFaults::logout, 1, 999999999), "a whole number from 1"}},
      {"query", {rateOf(&PracticeFaults::query), "a rate from 0 to 1"}},
      {"quota", {countOf(&PracticeFaults::quota, 1, 999999999), "a whole number from 1"}},
      {"publish-clicks", {countOf(&PracticeFaults::publishClicks, 1, 999999999), "a whole number from 1"}},
      {"verify", {countOf(&PracticeFaults::verify, 1, 999999999), "a whole number from 1"}},
      {"seed",
       {[](std::string_view value, PracticeFaults& faults) {
          const auto n = wholeNumber(value, 0, 999999999);
          if (n) faults.seed = static_cast<std::uint64_t>(*n);
          return n.has_value();
        },
        "a whole number"}},
  };
  return known;
}

std::string knownNames() {
  std::string names;
  for (const auto& [name, entry] : entries()) names += (names.empty() ? "" : ", ") + name;
  return names;
}

}  // namespace

// The waits, stallPercent and seed are left out, since they shape other faults and cause none
// alone.
bool PracticeFaults::any() const {
  return slow > 0 || http500 > 0 || stall > 0 || spinner > 0 || hiddenList > 0 || dialog > 0 || logout > 0 ||
         query > 0 || quota > 0 || publishClicks > 0 || verify > 0;
}

// Rates and counts stay as they are. The product is a fractional duration, and the cast cuts it to
// whole milliseconds: 3000 ms at 0.0005 gives 1 ms, not 1.5.
PracticeFaults PracticeFaults::scaledBy(double scale) const {
  PracticeFaults scaled = *this;
  scaled.slowTime = std::chrono::duration_cast<std::chrono::milliseconds>(slowTime * scale);
  scaled.spinnerTime = std::chrono::duration_cast<std::chrono::milliseconds>(spinnerTime * scale);
  return scaled;
}

std::optional<PracticeFaults> parsePracticeFaults(std::string_view text, std::string& error) {
  PracticeFaults faults;
  std::set<std::string, std::less<>> seen;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view entry =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::string quoted = "\"" + std::string(entry) + "\"";
    // An empty text and a trailing comma both end here: "slow=1," has a second entry with nothing
    // in it.
    if (text::trimBlanks(entry).empty()) {
      error = "--practice-faults: an empty entry in \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    const std::size_t eq = entry.find('=');
    // The name is taken untrimmed, so in "slow=1, query=1" the second name is " query", which is
    // unknown.
    const std::string_view name = entry.substr(0, eq);
    const auto known = entries().find(name);
    if (known == entries().end()) {
      error = "--practice-faults: unknown entry " + quoted + "; the names are: " + knownNames();
      return std::nullopt;
    }
    if (eq == std::string_view::npos) {
      error = "--practice-faults: " + quoted + " needs a value (" + known->second.expected + ")";
      return std::nullopt;
    }
    if (!seen.insert(std::string(name)).second) {
      error = "--practice-faults: " + quoted + " gives \"" + std::string(name) + "\" a second time";
      return std::nullopt;
    }
    // "slow=" passes an empty value on, which the readers refuse.
    if (!known->second.read(entry.substr(eq + 1), faults)) {
      error = "--practice-faults: " + quoted + " has a bad value; expected " + known->second.expected;
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return faults;
    start = comma + 1;
  }
}

}  // namespace vidrella::practice
