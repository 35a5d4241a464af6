/*
 * Turns each account's plan, history and material folder into one cell text, computed row by row
 * from a single reading of the settings and the clock.
 */
#include "run/next_publication.h"

#include "form/control_names.h"
#include "run/run_settings.h"

namespace vidrella::run {

std::string nextPublicationText(const PlanState& state, bool hasVideo) {
  if (!hasVideo) return std::string(kNoMaterial);
  std::optional<PlannedTime> upcoming = state.upcoming();
  if (!upcoming) return std::string(kDayFull);
  return formatLocalTime(upcoming->at, "%H:%M");
}

void showNextPublications(const NextPublicationParts& parts, Clock::TimePoint now) {
  form::FormModel& model = parts.model;
  RunSettings settings = runSettingsOf(model);
  std::string date = formatLocalTime(now, "%Y-%m-%d");
  for (int row = 0; row < model.rowCount(); ++row) {
    std::vector<std::string> cells = model.rowCells(row);
    // An empty row ends the whole pass, so rows after it keep their old text.
    if (cells.empty()) break;
    const std::string& id = cells[form::columns::kAccountId];
    std::string text;
    AccountPlanMembers own;
    std::string problem;
    // A refusal comes back through `problem`; any text in it skips the calculation below.
    if (settings.planOn && parts.accountPlan) own = parts.accountPlan(id, problem);
    if (settings.planOn && problem.empty()) {
      AccountDay day =
          accountDayOf(settings.plan, own, parts.history.accountOf(id), parts.history.dayOf(id, date), now);
      std::string folder = parts.material.folderFor(cells[form::columns::kMaterialFolder]);
      text = nextPublicationText(day.state, parts.material.hasVideo(folder));
    }
    // Written even when `text` is empty, which clears a stale time, and addressed by account id
    // instead of row number.
    model.setCellOfRow(form::columns::kAccountId, id, form::columns::kNextPublication, text);
  }
}

}  // namespace vidrella::run
