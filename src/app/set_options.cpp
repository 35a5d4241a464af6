/*
 * Checks --set assignments against the window model and the category catalogue, then carries them
 * out. The refusalOf overloads return the first problem as text and change nothing; the one for a
 * list walks it in order, because a channel named earlier narrows the sub-categories a later
 * assignment may name. Setting takes two passes: applySetOptions sets edit boxes and switches and
 * passes over the category combos, and applyCategorySets selects their entries once the lists are
 * filled.
 */
#include "app/set_options.h"

#include <optional>

#include "app/console_settings.h"
#include "common/text.h"
#include "publish/category_catalog.h"
#include "run/plan_settings.h"
#include "run/run_controls.h"
#include "run/upload_scheduler.h"

namespace vidrella::app {
namespace {

using form::ControlKind;

// nullopt means the text is neither true nor false, which lets refusalOf tell a bad value from a
// plain false. Trimming and folding come first, so " TRUE " gives true while "yes" gives nullopt.
std::optional<bool> truthValue(const std::string& value) {
  std::string folded = text::asciiLower(text::trimBlanks(value));
  if (folded == "真" || folded == "1" || folded == "true") return true;
  if (folded == "假" || folded == "0" || folded == "false") return false;
  return std::nullopt;
}

bool isSwitch(ControlKind kind) {
  return kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

using publish::CategoryCatalog;

// The entries a category combo box can hold: the channels, or the sub-categories of `channel` (of every
// channel when none was chosen on the command line).
std::vector<std::string> categoryChoices(std::string_view combo, const std::string& channel) {
  std::vector<std::string> names;
  if (combo == CategoryCatalog::kFirstLevelCombo) {
    for (const auto& entry : CategoryCatalog::firstLevel()) names.emplace_back(entry.name);
    return names;
  }
  for (const auto& entry : CategoryCatalog::firstLevel()) {
    if (!channel.empty() && entry.name != channel) continue;
    for (const auto& sub : CategoryCatalog::secondLevelOf(entry.id)) names.emplace_back(sub.name);
  }
  return names;
}

// The value must equal a choice exactly, without trimming or folding. Otherwise the message names
// the choices, so the operator can copy one.
std::string comboRefusal(const SetOption& option, const std::string& channel) {
  std::vector<std::string> choices = categoryChoices(option.name, channel);
  for (const auto& choice : choices)
    if (choice == option.value) return {};
  std::string list;
  for (const auto& choice : choices) list += (list.empty() ? "" : "、") + choice;
  return "--set: \"" + option.name + "\" has no entry \"" + option.value +
         "\"; the entries are: " + (list.empty() ? "(none)" : list);
}

bool isCategoryCombo(std::string_view name) {
  return name == CategoryCatalog::kFirstLevelCombo || name == CategoryCatalog::kSecondLevelCombo;
}

}  // namespace

std::string refusalOf(const form::FormModel& model, const SetOption& option) {
  // Category combos are checked against the catalogue because their lists in the model are filled
  // later. The test has to come first: the kind checks at the end refuse a combo box.
  if (isCategoryCombo(option.name)) return comboRefusal(option, "");
  const form::ControlSpec* controlSpec = model.controlSpec(option.name);
  if (!controlSpec) return "--set: no control is named \"" + option.name + "\"";
  if (option.name == run::controls::kParallelTurns &&
      text::leadingNumber(option.value) > run::kMostParallelTurns)
    return "--set: \"" + option.name + "\" is at most " + std::to_string(run::kMostParallelTurns) +
           ", not \"" + option.value + "\"";
  if (std::string problem = run::planSettingProblem(option.name, option.value); !problem.empty())
    return "--set: " + problem;
  if (controlSpec->kind == ControlKind::EditBox) return {};
  if (isSwitch(controlSpec->kind)) {
    if (truthValue(option.value)) return {};
    return "--set: \"" + option.name + "\" takes 真 or 假 (also 1/0, true/false), not \"" + option.value +
           "\"";
  }
  return "--set: \"" + option.name + "\" is not an edit box, check box, radio button or category list";
}

std::string refusalOf(const form::FormModel& model, const std::vector<SetOption>& options) {
  std::string channel;
  for (const auto& option : options) {
    // A sub-category is checked against the channel assigned before it in the list. With no
    // channel before it, `channel` is still empty and the entries of all channels are accepted.
    std::string refusal = option.name == CategoryCatalog::kSecondLevelCombo ? comboRefusal(option, channel)
                                                                            : refusalOf(model, option);
    if (!refusal.empty()) return refusal;
    if (option.name == CategoryCatalog::kFirstLevelCombo) channel = option.value;
  }
  return {};
}

// The first entry with exactly this text wins. When none matches, the selection stays as it was.
bool selectComboEntry(form::FormModel& model, std::string_view combo, std::string_view entry) {
  auto items = model.comboItems(combo);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].text != entry) continue;
    model.setComboSelection(combo, static_cast<int>(i));
    return true;
  }
  return false;
}

void applyCategorySets(form::FormModel& model, const std::vector<SetOption>& options,
                       const std::function<void()>& followFirstLevel) {
  for (const auto& option : options) {
    if (!isCategoryCombo(option.name)) continue;
    // The refill follows the channel's selection at once, so that a sub-category assigned later in
    // the list is looked up among the new channel's entries. A channel that is not found triggers
    // no refill.
    if (selectComboEntry(model, option.name, option.value) &&
        option.name == CategoryCatalog::kFirstLevelCombo)
      followFirstLevel();
  }
}

void applySetOptions(form::FormModel& model, const std::vector<SetOption>& options) {
  for (const auto& option : options) {
    // The check is repeated here because the lines below rely on it: an accepted assignment has a
    // control, and a switch's value parses, so neither the pointer nor the optional is tested
    // again.
    if (isCategoryCombo(option.name) || !refusalOf(model, option).empty()) continue;
    const form::ControlSpec* controlSpec = model.controlSpec(option.name);
    if (option.name == kConsolePasswordEdit) {
      // The password itself is never kept, not even in the window model.
      model.setText(option.name, storedConsolePassword(option.value, model.text(option.name)).value_or(""));
    } else if (controlSpec->kind == ControlKind::EditBox) {
      model.setText(option.name, option.value);
    } else {
      model.setChecked(option.name, *truthValue(option.value));
    }
  }
}

}  // namespace vidrella::app
