#include "common/times_of_day.h"

#include <algorithm>
#include <optional>

namespace vidrella {
namespace {

bool isSeparator(std::string_view text, std::size_t at, std::size_t& length) {
  static constexpr std::string_view kWideComma = "，";
  char c = text[at];
  length = 1;
  if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') return true;
  if (text.substr(at, kWideComma.size()) == kWideComma) {
    length = kWideComma.size();
    return true;
  }
  return false;
}

std::vector<std::string> tokensOf(std::string_view text) {
  std::vector<std::string> tokens;
  std::string token;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    if (isSeparator(text, i, length)) {
      if (!token.empty()) tokens.push_back(std::move(token));
      token.clear();
    } else {
      token.push_back(text[i]);
    }
    i += length;
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  return tokens;
}

std::optional<int> digitsValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Minutes after midnight of "H:MM" or "HH:MM"; nullopt for anything else.
std::optional<int> timeOfDay(std::string_view token) {
  std::size_t colon = token.find(':');
  if (colon == std::string_view::npos || token.size() - colon != 3) return std::nullopt;
  std::optional<int> hour = digitsValue(token.substr(0, colon));
  std::optional<int> minute = digitsValue(token.substr(colon + 1));
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return *hour * 60 + *minute;
}

}  // namespace

TimesOfDay parseTimesOfDay(std::string_view text) {
  TimesOfDay times;
  for (const std::string& token : tokensOf(text)) {
    std::optional<int> minutes = timeOfDay(token);
    if (!minutes) {
      times.minutes.clear();
      times.error = "“" + token + "”不是一天中的时间（应写作 HH:MM，00:00 到 23:59）";
      return times;
    }
    times.minutes.push_back(*minutes);
  }
  std::sort(times.minutes.begin(), times.minutes.end());
  times.minutes.erase(std::unique(times.minutes.begin(), times.minutes.end()), times.minutes.end());
  return times;
}

std::string timesProblem(std::string_view field, std::string_view text) {
  TimesOfDay times = parseTimesOfDay(text);
  if (times.error.empty()) return {};
  return std::string(field) + "：" + times.error;
}

}  // namespace vidrella
