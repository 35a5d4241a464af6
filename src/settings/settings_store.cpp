#include "settings/settings_store.h"

#include <functional>
#include <vector>

#include "common/file_util.h"
#include "common/text.h"
#include "settings/ini_file.h"

namespace vidrella::settings {
namespace {

using form::ControlKind;
using form::FormModel;

constexpr std::string_view kLineBreakMark = "><br><";
constexpr std::string_view kQuoteMark = "#引号";

bool skipped(std::string_view skipList, std::string_view name) {
  while (!skipList.empty()) {
    auto bar = skipList.find('|');
    if (skipList.substr(0, bar) == name) return true;
    if (bar == std::string_view::npos) break;
    skipList.remove_prefix(bar + 1);
  }
  return false;
}

// Writes the value of every control of `kind` not skipped, in one read and one write of the file.
int saveKind(const FormModel& window, const std::string& path, ControlKind kind, std::string_view section,
             std::string_view skipList, const std::function<std::string(const std::string&)>& storedValue) {
  std::vector<std::string> names = window.namesOfKind(kind);
  IniFile file(path);
  bool changed = false;
  for (const std::string& name : names) {
    if (skipped(skipList, name)) continue;
    changed = file.setValue(section, name, storedValue(name)) || changed;
  }
  if (changed) file.save();  // a failed write is not reported, as with every settings write
  return static_cast<int>(names.size());
}

}  // namespace

SettingsStore::SettingsStore(std::string runDir) : runDir_(std::move(runDir)) {}

std::string SettingsStore::defaultSettingsPath(std::string_view runDir) {
  std::string dataDir = files::joinPath(runDir, "data");
  if (!files::isDirectory(dataDir)) files::ensureDirectory(dataDir);
  return files::joinPath(dataDir, "setsoft.ini");
}

const std::string& SettingsStore::resolve(std::string& path) const {
  if (path.empty()) path = defaultSettingsPath();
  return path;
}

std::string SettingsStore::escapeEditText(std::string_view content) {
  std::string stored = text::replaceAll(content, "\r\n", kLineBreakMark);
  stored = text::replaceAll(stored, "\n", kLineBreakMark);
  stored = text::replaceAll(stored, "\r", kLineBreakMark);
  return text::replaceAll(stored, "\"", kQuoteMark);
}

std::string SettingsStore::unescapeEditText(std::string_view stored) {
  return text::replaceAll(text::replaceAll(stored, kLineBreakMark, "\r\n"), kQuoteMark, "\"");
}

std::string SettingsStore::comboValue(const FormModel& window, std::string_view name) {
  std::string value;
  for (const form::ComboItem& item : window.comboItems(name))
    value += item.text + "<|>" + std::to_string(item.value) + "<||>";
  value += std::to_string(window.comboSelection(name)) + "<|>" + window.text(name);
  return text::replaceAll(value, "\"", kQuoteMark);
}

int SettingsStore::restoreEditBoxes(FormModel& window, std::string& path) const {
  IniFile file(resolve(path));
  std::vector<std::string> names = window.namesOfKind(ControlKind::EditBox);
  for (const std::string& name : names) {
    std::string stored = file.value(kEditSection, name).value_or("");
    if (!stored.empty()) window.setText(name, unescapeEditText(stored));
  }
  return static_cast<int>(names.size());
}

int SettingsStore::restoreRadioButtons(FormModel& window, std::string& path) const {
  IniFile file(resolve(path));
  std::vector<std::string> names = window.namesOfKind(ControlKind::RadioButton);
  for (const std::string& name : names) {
    std::string stored = file.value(kRadioSection, name).value_or("");
    if (!stored.empty()) window.setChecked(name, stored != "假");
  }
  return static_cast<int>(names.size());
}

int SettingsStore::saveEditBoxes(const FormModel& window, std::string& path, std::string_view skip) const {
  return saveKind(window, resolve(path), ControlKind::EditBox, kEditSection, skip,
                  [&](const std::string& name) { return escapeEditText(window.text(name)); });
}

int SettingsStore::saveRadioButtons(const FormModel& window, std::string& path, std::string_view skip) const {
  return saveKind(window, resolve(path), ControlKind::RadioButton, kRadioSection, skip,
                  [&](const std::string& name) { return std::string(window.checked(name) ? "真" : "假"); });
}

int SettingsStore::saveComboBoxes(const FormModel& window, std::string& path, std::string_view skip) const {
  return saveKind(window, resolve(path), ControlKind::ComboBox, kComboSection, skip,
                  [&](const std::string& name) { return comboValue(window, name); });
}

std::string SettingsStore::saveSettings(const FormModel& window, std::string& path) const {
  saveEditBoxes(window, path);
  saveRadioButtons(window, path);
  saveComboBoxes(window, path);
  return std::string(kSavedMessage);
}

void SettingsStore::applyRecommendedSettings(FormModel& window) {
  window.setChecked("选择框_自动循环", true);
  window.setChecked("选择框_自动放弃", true);
  window.setText("放弃秒", "300");
  window.setText("编辑框_视频间隔", "60");
  window.setText("按钮3", "已设置为作者推荐");
}

}  // namespace vidrella::settings
