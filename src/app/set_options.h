#pragma once
// --set NAME=VALUE: setting a control of the window by its name from the command line.

#include <string>
#include <vector>

#include "app/command_line.h"
#include "form/form_model.h"

namespace vidrella::app {

// Why the assignment cannot be carried out (unknown control, a kind that cannot be set, a value that
// does not fit), or "" when it can.
std::string refusalOf(const form::FormModel& model, const SetOption& option);

// The first refusal among `options`, or "".
std::string refusalOf(const form::FormModel& model, const std::vector<SetOption>& options);

// Carries out assignments that refusalOf accepted; others are left alone.
void applySetOptions(form::FormModel& model, const std::vector<SetOption>& options);

}  // namespace vidrella::app
