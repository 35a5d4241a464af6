#pragma once
// --set NAME=VALUE: setting a control of the window by its name from the command line.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "form/form_model.h"

namespace vidrella::app {

// Why the assignment cannot be carried out (unknown control, a kind that cannot be set, a value that
// does not fit), or "" when it can.
std::string refusalOf(const form::FormModel& model, const SetOption& option);

// The first refusal among `options`, or "".
std::string refusalOf(const form::FormModel& model, const std::vector<SetOption>& options);

// Carries out assignments that refusalOf accepted; others are left alone. The category lists are
// filled later, so their assignments wait for applyCategorySets.
void applySetOptions(form::FormModel& model, const std::vector<SetOption>& options);

// Selects the entry of a combo box whose text is `entry`; false when there is none.
bool selectComboEntry(form::FormModel& model, std::string_view combo, std::string_view entry);

// The category assignments, in order, once the lists are filled; `followFirstLevel` refills the second
// list after the first one changed.
void applyCategorySets(form::FormModel& model, const std::vector<SetOption>& options,
                       const std::function<void()>& followFirstLevel);

}  // namespace vidrella::app
