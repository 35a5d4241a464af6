#pragma once
// Where the operator's messages go: the 通知 page's address, format and signing secret, read from the
// window or from the settings file, and the format combo's entries.

#include <string>

#include "form/form_model.h"
#include "notify/notify_format.h"

namespace vidrella::notify {

inline constexpr std::string_view kAddressEdit = "编辑框_通知地址";
inline constexpr std::string_view kFormatCombo = "组合框_通知格式";
inline constexpr std::string_view kSecretEdit = "编辑框_通知密钥";
inline constexpr std::string_view kTestButton = "按钮_通知测试";

struct NotifySettings {
  std::string address;  // "" : nothing is sent
  NotifyFormat format = NotifyFormat::GenericJson;
  std::string secret;
};

// From the window's controls (blanks around the address and secret dropped).
NotifySettings notifySettingsOf(const form::FormModel& window);
// From the settings file as the last close saved it (edit texts and the combo's chosen entry).
NotifySettings notifySettingsFromFile(const std::string& settingsPath);

// Fills the format combo and selects the entry saved in the settings file, "通用 JSON" when none is.
void showFormatChoices(form::FormModel& window, const std::string& settingsPath);

}  // namespace vidrella::notify
