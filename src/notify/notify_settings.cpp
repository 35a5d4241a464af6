/*
 * Builds the same NotifySettings from either the open window or the saved file, and fills the
 * format combo. Both readers trim the address and secret and fall back to GenericJson when the
 * format's name is unknown, so the two sources give equal results for equal contents. The combo's
 * entries follow kFormatNames, which makes a format's enum value its index in the list.
 */
#include "notify/notify_settings.h"

#include "common/text.h"
#include "settings/ini_file.h"
#include "settings/settings_store.h"

namespace vidrella::notify {
namespace {

// A saved combo ends with "<chosen index><|><chosen text>".
std::string savedComboText(const settings::IniFile& file) {
  // "2<|>钉钉机器人" gives "钉钉机器人". The index is ignored, so a saved choice survives a reordering of
  // the entries. A missing value or marker gives an empty text, which matches no format name.
  std::string value = file.value(settings::kComboSection, kFormatCombo).value_or("");
  std::size_t marker = value.rfind("<|>");
  return marker == std::string::npos ? std::string() : value.substr(marker + 3);
}

std::string savedEditText(const settings::IniFile& file, std::string_view name) {
  return settings::SettingsStore::unescapeEditText(file.value(settings::kEditSection, name).value_or(""));
}

}  // namespace

NotifySettings notifySettingsOf(const form::FormModel& window) {
  NotifySettings settings;
  settings.address = std::string(text::trimWhitespace(window.text(kAddressEdit)));
  settings.secret = std::string(text::trimWhitespace(window.text(kSecretEdit)));
  settings.format = formatOfName(window.text(kFormatCombo)).value_or(NotifyFormat::GenericJson);
  return settings;
}

NotifySettings notifySettingsFromFile(const std::string& settingsPath) {
  settings::IniFile file(settingsPath);
  NotifySettings settings;
  settings.address = std::string(text::trimWhitespace(savedEditText(file, kAddressEdit)));
  settings.secret = std::string(text::trimWhitespace(savedEditText(file, kSecretEdit)));
  settings.format = formatOfName(savedComboText(file)).value_or(NotifyFormat::GenericJson);
  return settings;
}

void showFormatChoices(form::FormModel& window, const std::string& settingsPath) {
  std::vector<form::ComboItem> items;
  for (std::string_view name : kFormatNames) items.push_back({std::string(name), 0});
  window.setComboItems(kFormatCombo, std::move(items));
  NotifyFormat chosen =
      formatOfName(savedComboText(settings::IniFile(settingsPath))).value_or(NotifyFormat::GenericJson);
  // The index refers to the entries set just above, so they have to be in place first.
  window.setComboSelection(kFormatCombo, static_cast<int>(chosen));
}

}  // namespace vidrella::notify
