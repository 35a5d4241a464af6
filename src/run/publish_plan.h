#pragma once
// The publishing plan: each account publishes one video at each of its times of the day, at most its
// daily cap, every time moved by a random offset that is drawn from the date and the account, so that a
// restart on the same day draws the same times. A time that passed unserved is made up while it is less
// than kLongestMakeUp late, and skipped after that.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/times_of_day.h"

namespace vidrella::run {

inline constexpr int kMostDailyCap = 1440;
inline constexpr int kMostOffsetMinutes = 720;
inline constexpr auto kLongestMakeUp = std::chrono::minutes(60);

// The number an edit box holds (digits only, blanks around allowed, empty: 0) from 0 to `most`; nullopt
// when it holds anything else.
std::optional<int> planNumber(std::string_view text, int most);

// Why a plan setting's text is refused ("" when it is fine), the setting being `field` (the times of
// day: timesProblem).
std::string dailyCapProblem(std::string_view field, std::string_view text);
std::string offsetProblem(std::string_view field, std::string_view text);

// The window's plan settings as their edit boxes hold them.
struct PlanTexts {
  std::string times;     // 编辑框_发布时段
  std::string dailyCap;  // 编辑框_每日上限
  std::string offset;    // 编辑框_随机偏移
};

// One account's plan rule.
struct PlanRule {
  std::vector<int> minutes;  // nominal times of the day
  int dailyCap = 0;          // 0: as many as there are times
  int offsetMinutes = 0;     // each time moves within ± this many minutes
  int cap() const { return dailyCap > 0 ? dailyCap : static_cast<int>(minutes.size()); }
};

// One time of an account's day: its nominal text ("09:00", what records name) and when it falls.
struct PlannedTime {
  std::string nominal;
  Clock::TimePoint at;
  bool operator==(const PlannedTime&) const = default;
};

// "HH:MM" of minutes after midnight.
std::string minutesText(int minutes);

// The local midnight that begins the day of `moment`.
Clock::TimePoint startOfDay(Clock::TimePoint moment);
// The local midnight that begins the day after the one of `moment`.
Clock::TimePoint startOfNextDay(Clock::TimePoint moment);

// The account's times on the day that begins at `dayStart`, in time order. Each offset is drawn with
// the program's random draw seeded from the date, the account's lasting identity and the nominal time;
// a time stays within its day.
std::vector<PlannedTime> timesOfDay(const PlanRule& rule, std::string_view account,
                                    Clock::TimePoint dayStart);

// What the journal holds of one account's day.
struct PlanDay {
  int published = 0;             // publications of the day, planned or not
  std::set<std::string> served;  // nominal times published, failed or skipped
};

// The journal as the plan asks it.
class PlanHistory {
 public:
  virtual ~PlanHistory() = default;
  // The day `date` ("YYYY-MM-DD") of the account that has the cache id now.
  virtual PlanDay dayOf(const std::string& cacheId, const std::string& date) const = 0;
  // The account's lasting identity (its cache id when it has none), from which its offsets are drawn.
  virtual std::string accountOf(const std::string& cacheId) const = 0;
};

// Where an account's day stands at `now`.
struct PlanState {
  bool full = false;                // the cap is reached
  std::vector<PlannedTime> missed;  // unserved and too late to make up: to be recorded as skipped
  std::optional<PlannedTime> due;   // the earliest unserved time that has come and may still go out
  std::optional<PlannedTime> next;  // the earliest unserved time still to come
  bool done() const { return full || (!due && !next); }
  // The account's next publication: the time due now, else the next to come; nullopt once the day is done.
  std::optional<PlannedTime> upcoming() const { return full ? std::nullopt : due ? due : next; }
};

// A time held back by the forbidden hours counts late only from `heldUntil`, when they ended.
PlanState planState(const std::vector<PlannedTime>& times, const PlanDay& day, int cap, Clock::TimePoint now,
                    Clock::TimePoint heldUntil = {});

}  // namespace vidrella::run
