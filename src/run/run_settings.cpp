/*
 * Turns the window's control texts and check marks into one RunSettings value, and narrows its
 * wide numbers to the int limits a run works with. The value is a snapshot: a control edited
 * afterwards shows up only in the next call of runSettingsOf.
 */
#include "run/run_settings.h"

#include <algorithm>
#include <climits>

#include "common/text.h"
#include "run/material_picker.h"
#include "run/run_controls.h"

namespace vidrella::run {

RunSettings runSettingsOf(const form::FormModel& form) {
  auto number = [&form](std::string_view control) { return text::leadingNumber(form.text(control)); };
  namespace ctl = controls;
  RunSettings s;
  s.switchAccounts = form.checked(ctl::kSwitchAccounts);
  s.videosPerAccount = number(ctl::kVideosPerAccount);
  s.videoIntervalText = form.text(ctl::kVideoInterval);
  s.videoInterval = text::leadingNumber(s.videoIntervalText);
  s.accountIntervalOn = form.checked(ctl::kAccountIntervalOn);
  s.accountInterval = number(ctl::kAccountInterval);
  s.loop = form.checked(ctl::kLoop);
  s.loopInterval = number(ctl::kLoopInterval);
  s.giveUpOn = form.checked(ctl::kGiveUpOn);
  s.giveUpSeconds = number(ctl::kGiveUpSeconds);
  s.forbiddenHoursOn = form.checked(ctl::kForbiddenHoursOn);
  s.forbiddenHours = form.text(ctl::kForbiddenHours);
  s.accountPosition = number(ctl::kAccountPosition);
  s.parallelTurns = number(ctl::kParallelTurns);
  // Trimmed so that an entry of blanks alone counts as empty, which means browsers on this
  // machine.
  s.browserGrid = std::string(text::trimWhitespace(form.text(ctl::kBrowserGrid)));
  // Only a checked delete option deletes; in every other case the video is moved.
  s.disposal = form.checked(material_controls::kDisposeDelete) ? Disposal::Delete : Disposal::Move;
  s.usedFolder = form.text(material_controls::kUsedFolder);
  s.planOn = form.checked(ctl::kPlanOn);
  s.plan = {form.text(ctl::kPlanTimes), form.text(ctl::kPlanDailyCap), form.text(ctl::kPlanOffset)};
  return s;
}

int RunSettings::attemptsPerTurn() const {
  // Capped before the cast, so a huge entry cannot overflow int: 5000000000 gives 1073741824. An
  // entry without a number gives 0 attempts.
  return switchAccounts ? static_cast<int>(std::min<long long>(videosPerAccount, 1 << 30)) : 1;
}

int RunSettings::giveUpLimit() const {
  // Give-up switched on with 0 seconds also yields 0, which GiveUpCheck takes as no limit.
  return giveUpOn ? static_cast<int>(std::min<long long>(giveUpSeconds, INT_MAX)) : 0;
}

std::optional<int> RunSettings::turnsAtOnce() const {
  // 17 gives nullopt, and the toggle then refuses to start; 16 passes, and 0 becomes 1.
  if (parallelTurns > kMostParallelTurns) return std::nullopt;
  return static_cast<int>(std::max<long long>(parallelTurns, 1));
}

}  // namespace vidrella::run
