#include "run/publish_plan.h"

#include <algorithm>
#include <cstdint>

#include "common/random_draw.h"
#include "common/text.h"

namespace vidrella::run {
namespace {

std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// A number of seconds within ± `most`, drawn from `seed`: two draws of 15 bits make a number wide
// enough for half a day of seconds.
int drawnSeconds(std::uint32_t seed, int most) {
  if (most <= 0) return 0;
  std::int64_t wide = static_cast<std::int64_t>(RandomDraw::valueForSeed(seed)) * 32768 +
                      RandomDraw::valueForSeed(seed ^ 0x9E3779B9u);
  return static_cast<int>(wide % (2LL * most + 1)) - most;
}

Clock::TimePoint localTime(std::tm fields) {
  fields.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

}  // namespace

std::optional<int> planNumber(std::string_view text, int most) {
  std::string trimmed(text::trimBlanks(text));
  if (trimmed.empty()) return 0;
  if (trimmed.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > most) return std::nullopt;
  return value;
}

namespace {
std::string numberProblem(std::string_view field, std::string_view text, int most, std::string_view what) {
  if (planNumber(text, most)) return {};
  return std::string(field) + "：应为 0 到 " + std::to_string(most) + " 的" + std::string(what) + "，不是“" +
         std::string(text) + "”";
}
}  // namespace

std::string dailyCapProblem(std::string_view field, std::string_view text) {
  return numberProblem(field, text, kMostDailyCap, "整数");
}

std::string offsetProblem(std::string_view field, std::string_view text) {
  return numberProblem(field, text, kMostOffsetMinutes, "分钟数");
}

std::string minutesText(int minutes) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 24, minutes % 60);
  return text;
}

Clock::TimePoint startOfDay(Clock::TimePoint moment) {
  std::tm fields = localTimeOf(moment);
  fields.tm_hour = fields.tm_min = fields.tm_sec = 0;
  return localTime(fields);
}

Clock::TimePoint startOfNextDay(Clock::TimePoint moment) {
  std::tm fields = localTimeOf(moment);
  fields.tm_mday += 1;
  fields.tm_hour = fields.tm_min = fields.tm_sec = 0;
  return localTime(fields);
}

std::vector<PlannedTime> timesOfDay(const PlanRule& rule, std::string_view account,
                                    Clock::TimePoint dayStart) {
  std::tm day = localTimeOf(dayStart);
  std::string date = formatLocalTime(dayStart, "%Y-%m-%d");
  Clock::TimePoint lastSecond = startOfNextDay(dayStart) - std::chrono::seconds(1);
  std::vector<PlannedTime> times;
  for (int minutes : rule.minutes) {
    std::string nominal = minutesText(minutes);
    std::uint32_t seed = fnv1a(date + '\n' + std::string(account) + '\n' + nominal);
    std::tm at = day;
    at.tm_hour = 0;
    at.tm_min = minutes;
    at.tm_sec = drawnSeconds(seed, rule.offsetMinutes * 60);
    times.push_back({nominal, std::clamp(localTime(at), dayStart, lastSecond)});
  }
  std::stable_sort(times.begin(), times.end(),
                   [](const PlannedTime& a, const PlannedTime& b) { return a.at < b.at; });
  return times;
}

PlanState planState(const std::vector<PlannedTime>& times, const PlanDay& day, int cap, Clock::TimePoint now,
                    Clock::TimePoint heldUntil) {
  PlanState state;
  state.full = day.published >= cap;
  if (state.full) return state;
  for (const PlannedTime& time : times) {
    if (day.served.count(time.nominal)) continue;
    if (time.at > now) {
      state.next = time;
      break;
    }
    if (now - std::max(time.at, heldUntil) >= kLongestMakeUp)
      state.missed.push_back(time);
    else if (!state.due)
      state.due = time;
  }
  return state;
}

}  // namespace vidrella::run
