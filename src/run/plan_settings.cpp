#include "run/plan_settings.h"

#include "common/text.h"
#include "run/run_controls.h"

namespace vidrella::run {

namespace ctl = controls;

std::string planSettingProblem(std::string_view field, std::string_view value) {
  if (field == ctl::kPlanTimes || field == kAccountPlanTimes) return timesProblem(field, value);
  if (field == ctl::kPlanDailyCap || field == kAccountDailyCap) return dailyCapProblem(field, value);
  if (field == ctl::kPlanOffset) return offsetProblem(field, value);
  return {};
}

std::string planSettingsProblem(const PlanTexts& window) {
  for (auto [field, value] :
       {std::pair{ctl::kPlanTimes, &window.times}, std::pair{ctl::kPlanDailyCap, &window.dailyCap},
        std::pair{ctl::kPlanOffset, &window.offset}})
    if (std::string problem = planSettingProblem(field, *value); !problem.empty()) return problem;
  return {};
}

PlanRule planRuleOf(const PlanTexts& window, const AccountPlanMembers& own) {
  PlanRule rule;
  TimesOfDay times = parseTimesOfDay(window.times);
  bool ownTimes = !text::trimBlanks(own.times).empty() && parseTimesOfDay(own.times).error.empty();
  if (ownTimes) times = parseTimesOfDay(own.times);
  rule.minutes = times.minutes;
  std::optional<int> cap = planNumber(window.dailyCap, kMostDailyCap);
  if (!text::trimBlanks(own.dailyCap).empty())
    if (std::optional<int> ownCap = planNumber(own.dailyCap, kMostDailyCap)) cap = ownCap;
  rule.dailyCap = cap.value_or(0);
  rule.offsetMinutes = planNumber(window.offset, kMostOffsetMinutes).value_or(0);
  return rule;
}

AccountDay accountDayOf(const PlanTexts& window, const AccountPlanMembers& own, std::string_view account,
                        const PlanDay& day, Clock::TimePoint now, Clock::TimePoint heldUntil) {
  PlanRule rule = planRuleOf(window, own);
  AccountDay accountDay{timesOfDay(rule, account, startOfDay(now)), rule.cap(), {}};
  accountDay.state = planState(accountDay.times, day, accountDay.cap, now, heldUntil);
  return accountDay;
}

}  // namespace vidrella::run
