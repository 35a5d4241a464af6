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

using StoredValue = std::function<std::string(const std::string&)>;

// Sets the value of every control of `kind` not skipped in the document; true when one was set.
bool setKind(const FormModel& window, IniFile& file, ControlKind kind, std::string_view section,
             std::string_view skipList, const StoredValue& storedValue) {
  bool changed = false;
  for (const std::string& name : window.namesOfKind(kind)) {
    if (skipped(skipList, name)) continue;
    changed = file.setValue(section, name, storedValue(name)) || changed;
  }
  return changed;
}

// Writes the value of every control of `kind` not skipped, in one read and one write of the file.
int saveKind(const FormModel& window, const std::string& path, ControlKind kind, std::string_view section,
             std::string_view skipList, const StoredValue& storedValue) {
  IniFile file(path);
  if (setKind(window, file, kind, section, skipList, storedValue))
    file.save();  // a failed write is not reported, as with every settings write
  return static_cast<int>(window.namesOfKind(kind).size());
}

// The browser Grid's address may carry the Grid's password ("https://user:password@host"): the settings
// file then becomes readable by its owner only.
constexpr std::string_view kBrowserGridEdit = "编辑框_浏览器网格";

bool holdsPassword(std::string_view address) {
  std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = address.substr(scheme + 3);
  authority = authority.substr(0, authority.find('/'));
  std::size_t at = authority.rfind('@');
  return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

// The webhook address may carry the robot's token and the secret signs its messages: with either set,
// the settings file is readable by its owner only too.
constexpr std::string_view kNotifyAddressEdit = "编辑框_通知地址";
constexpr std::string_view kNotifySecretEdit = "编辑框_通知密钥";
// The console password is kept as its hash alone, which is still no one else's to read.
constexpr std::string_view kConsolePasswordEdit = "编辑框_控制台密码";

bool holdsSecret(const FormModel& window) {
  return holdsPassword(window.text(kBrowserGridEdit)) || !window.text(kNotifyAddressEdit).empty() ||
         !window.text(kNotifySecretEdit).empty() || !window.text(kConsolePasswordEdit).empty();
}

// The account being edited keeps its proxy, password and all, in its own file, never in the settings.
constexpr std::string_view kNotSettings = "编辑框_账号代理";

StoredValue editValue(const FormModel& window) {
  return [&window](const std::string& name) { return SettingsStore::escapeEditText(window.text(name)); };
}
StoredValue radioValue(const FormModel& window) {
  return [&window](const std::string& name) { return std::string(window.checked(name) ? "真" : "假"); };
}
StoredValue comboValueOf(const FormModel& window) {
  return [&window](const std::string& name) { return SettingsStore::comboValue(window, name); };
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

namespace {

int restoreEdits(FormModel& window, const IniFile& file) {
  std::vector<std::string> names = window.namesOfKind(ControlKind::EditBox);
  for (const std::string& name : names) {
    std::string stored = file.value(kEditSection, name).value_or("");
    if (!stored.empty()) window.setText(name, SettingsStore::unescapeEditText(stored));
  }
  return static_cast<int>(names.size());
}

int restoreRadios(FormModel& window, const IniFile& file) {
  std::vector<std::string> names = window.namesOfKind(ControlKind::RadioButton);
  for (const std::string& name : names) {
    std::string stored = file.value(kRadioSection, name).value_or("");
    if (!stored.empty()) window.setChecked(name, stored != "假");
  }
  return static_cast<int>(names.size());
}

}  // namespace

int SettingsStore::restoreEditBoxes(FormModel& window, std::string& path) const {
  return restoreEdits(window, IniFile(resolve(path)));
}

int SettingsStore::restoreRadioButtons(FormModel& window, std::string& path) const {
  return restoreRadios(window, IniFile(resolve(path)));
}

int SettingsStore::saveEditBoxes(const FormModel& window, std::string& path, std::string_view skip) const {
  return saveKind(window, resolve(path), ControlKind::EditBox, kEditSection, skip, editValue(window));
}

int SettingsStore::saveRadioButtons(const FormModel& window, std::string& path, std::string_view skip) const {
  return saveKind(window, resolve(path), ControlKind::RadioButton, kRadioSection, skip, radioValue(window));
}

int SettingsStore::saveComboBoxes(const FormModel& window, std::string& path, std::string_view skip) const {
  return saveKind(window, resolve(path), ControlKind::ComboBox, kComboSection, skip, comboValueOf(window));
}

bool SettingsStore::saveAll(const FormModel& window, std::string& path) const {
  IniFile file(resolve(path));
  bool changed = setKind(window, file, ControlKind::EditBox, kEditSection, kNotSettings, editValue(window));
  changed = setKind(window, file, ControlKind::RadioButton, kRadioSection, {}, radioValue(window)) || changed;
  changed = setKind(window, file, ControlKind::ComboBox, kComboSection, {}, comboValueOf(window)) || changed;
  return changed && file.save(holdsSecret(window));
}

std::string SettingsStore::restoreAll(FormModel& window, std::string& path) const {
  const std::string& settingsPath = resolve(path);
  files::removeStaleTemporaryFiles(files::fromFsPath(files::toFsPath(settingsPath).parent_path()));
  IniFile file(settingsPath);
  if (!file.problem().empty()) return file.problem();
  restoreEdits(window, file);
  restoreRadios(window, file);
  return {};
}

std::string SettingsStore::saveSettings(const FormModel& window, std::string& path) const {
  saveAll(window, path);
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
