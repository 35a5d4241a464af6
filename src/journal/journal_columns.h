#pragma once
// The account list's journal columns: "类目" (the last category used), "h已发布" (videos published for
// the account, all time) and "h发布失败" (failed and given-up attempts), written by account id.

#include <functional>
#include <string>

#include "form/form_model.h"
#include "journal/account_tally.h"

namespace vidrella::journal {

namespace journal_columns {
inline constexpr int kCategory = 8;
inline constexpr int kPublished = 9;
inline constexpr int kFailed = 11;
}  // namespace journal_columns

// One account's row (nothing when the account is not in the list).
void showFigures(form::FormModel& form, const AccountFigures& figures);
// Every row of the list, each from the figures of its account id.
void showAllFigures(form::FormModel& form,
                    const std::function<AccountFigures(const std::string&)>& figuresOf);

}  // namespace vidrella::journal
