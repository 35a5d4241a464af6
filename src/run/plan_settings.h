#pragma once
// The publishing plan's settings: the window's defaults and an account's own times and cap, read and
// refused with the field named.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "run/publish_plan.h"

namespace vidrella::run {

// The members of an account file that override the window's plan settings for that account.
inline constexpr std::string_view kAccountPlanTimes = "发布时段";
inline constexpr std::string_view kAccountDailyCap = "每日上限";

// Why a plan setting named `field` refuses `value` ("" for a setting that is not the plan's or a value
// that is fine).
std::string planSettingProblem(std::string_view field, std::string_view value);

// The first of the window's plan settings that is refused, with its name; "" when all are fine.
std::string planSettingsProblem(const PlanTexts& window);

// An account's own plan members as its file holds them ("" for a member it lacks).
struct AccountPlanMembers {
  std::string times;
  std::string dailyCap;
};

// An account's own plan members; `problem` gets why they are refused or its file cannot be read.
using AccountPlanOf = std::function<AccountPlanMembers(const std::string& cacheId, std::string& problem)>;

// The account's rule: the window's settings, with the account's own times and cap where it has them.
// Values that would be refused count as absent (they were refused where they were entered).
PlanRule planRuleOf(const PlanTexts& window, const AccountPlanMembers& own);

// One account's day of the plan: its times, its cap and where the day stands.
struct AccountDay {
  std::vector<PlannedTime> times;
  int cap = 0;
  PlanState state;
};

// The day of `now` of the account whose lasting identity is `account`, under the window's settings and
// the account's own members, the journal having `day` of it; forbidden hours that held the plan until
// `heldUntil` make the times they held count late only from then.
AccountDay accountDayOf(const PlanTexts& window, const AccountPlanMembers& own, std::string_view account,
                        const PlanDay& day, Clock::TimePoint now, Clock::TimePoint heldUntil = {});

}  // namespace vidrella::run
