#include "app/set_options.h"

#include <optional>

#include "common/text.h"

namespace vidrella::app {
namespace {

using form::ControlKind;

std::optional<bool> truthValue(const std::string& value) {
  std::string folded = text::asciiLower(text::trimBlanks(value));
  if (folded == "真" || folded == "1" || folded == "true") return true;
  if (folded == "假" || folded == "0" || folded == "false") return false;
  return std::nullopt;
}

bool isSwitch(ControlKind kind) {
  return kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

}  // namespace

std::string refusalOf(const form::FormModel& model, const SetOption& option) {
  const form::ControlSpec* controlSpec = model.controlSpec(option.name);
  if (!controlSpec) return "--set: no control is named \"" + option.name + "\"";
  if (controlSpec->kind == ControlKind::EditBox) return {};
  if (isSwitch(controlSpec->kind)) {
    if (truthValue(option.value)) return {};
    return "--set: \"" + option.name + "\" takes 真 or 假 (also 1/0, true/false), not \"" + option.value +
           "\"";
  }
  return "--set: \"" + option.name + "\" is not an edit box, check box or radio button";
}

std::string refusalOf(const form::FormModel& model, const std::vector<SetOption>& options) {
  for (const auto& option : options) {
    std::string refusal = refusalOf(model, option);
    if (!refusal.empty()) return refusal;
  }
  return {};
}

void applySetOptions(form::FormModel& model, const std::vector<SetOption>& options) {
  for (const auto& option : options) {
    if (!refusalOf(model, option).empty()) continue;
    const form::ControlSpec* controlSpec = model.controlSpec(option.name);
    if (controlSpec->kind == ControlKind::EditBox) {
      model.setText(option.name, option.value);
    } else {
      model.setChecked(option.name, *truthValue(option.value));
    }
  }
}

}  // namespace vidrella::app
