#pragma once
// The account list's 下次发布 column: each account's next planned publication while the run follows the
// plan (选择框_按计划发布), written when the list loads, when the plan's settings change and by the
// planned run after each of its turns and skipped times.

#include <functional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "form/form_model.h"
#include "run/material_source.h"
#include "run/plan_settings.h"
#include "run/publish_plan.h"

namespace vidrella::run {

inline constexpr std::string_view kDayFull = "今日已满";
inline constexpr std::string_view kNoMaterial = "无素材";

// The column's text for an account whose day stands at `state`: kNoMaterial when its material folder
// holds no video (nothing can go out, whatever the plan), kDayFull once its cap is reached or its times
// of the day are past, else the time of its next publication ("18:00").
std::string nextPublicationText(const PlanState& state, bool hasVideo);

struct NextPublicationParts {
  form::FormModel& model;
  const PlanHistory& history;
  MaterialSource& material;
  AccountPlanOf accountPlan;  // none: the window's settings for every account
};

// Writes the column of every row at `now`: empty while plan mode is off, and for an account whose own
// plan members are refused (its 状态 says why).
void showNextPublications(const NextPublicationParts& parts, Clock::TimePoint now);

}  // namespace vidrella::run
