/*
 * Writes account figures into the form's journal columns, finding the row by the id in its account
 * column rather than by position.
 */
#include "journal/journal_columns.h"

#include "run/run_controls.h"

namespace vidrella::journal {

void showFigures(form::FormModel& form, const AccountFigures& figures) {
  auto set = [&](int column, const std::string& text) {
    form.setCellOfRow(run::columns::kAccountId, figures.cacheId, column, text);
  };
  set(journal_columns::kCategory, figures.lastCategory);
  set(journal_columns::kPublished, std::to_string(figures.published));
  set(journal_columns::kFailed, std::to_string(figures.failed));
}

void showAllFigures(form::FormModel& form,
                    const std::function<AccountFigures(const std::string&)>& figuresOf) {
  for (int row = 0; row < form.rowCount(); ++row) {
    std::string id = form.cell(row, run::columns::kAccountId);
    // A row without an id is left as it is; the others are overwritten, with zeros where the
    // source gives zeros.
    if (!id.empty()) showFigures(form, figuresOf(id));
  }
}

}  // namespace vidrella::journal
