#pragma once
// The operator's settings: the main window's edit boxes, radio buttons and combo boxes copied into the
// INI file <run>/data/setsoft.ini (sections "编辑框", "单选框", "组合框", one key per control name) and
// back. Check boxes are not stored; they start in their design states.
//
// Every operation takes the settings path by reference: an empty path is replaced by the default path
// and handed back. The saves take an optional skip list, control names separated by "|", compared
// case-sensitively. Each restore and save gives the number of controls of its kind in the window,
// skipped ones included. One save reads the file once and replaces it once, atomically.
//
// Line breaks in edit boxes: the file keeps each of them as "><br><" ("\r\n", a lone "\n" and a lone
// "\r" alike), and a restore gives "\r\n" back, the way the Windows edit box holds it.

#include <string>
#include <string_view>

#include "form/form_model.h"

namespace vidrella::settings {

inline constexpr std::string_view kEditSection = "编辑框";
inline constexpr std::string_view kRadioSection = "单选框";
inline constexpr std::string_view kComboSection = "组合框";
inline constexpr std::string_view kSavedMessage = "保存成功";

class SettingsStore {
 public:
  // `runDir` is <run>, the folder every lasting file lives under.
  explicit SettingsStore(std::string runDir);

  // <run>/data/setsoft.ini, creating <run>/data first when it is not a folder.
  static std::string defaultSettingsPath(std::string_view runDir);
  std::string defaultSettingsPath() const { return defaultSettingsPath(runDir_); }

  // Sets each edit box from its non-empty stored value; missing or empty values leave it as it is.
  int restoreEditBoxes(form::FormModel& window, std::string& path) const;
  // Sets each radio button from its non-empty stored value: "假" unselects, anything else selects.
  int restoreRadioButtons(form::FormModel& window, std::string& path) const;

  int saveEditBoxes(const form::FormModel& window, std::string& path, std::string_view skip = {}) const;
  int saveRadioButtons(const form::FormModel& window, std::string& path, std::string_view skip = {}) const;
  int saveComboBoxes(const form::FormModel& window, std::string& path, std::string_view skip = {}) const;

  // Edit boxes, radio buttons and combo boxes in one new file that replaces the old one once, so an
  // interrupted save leaves the old file or the new one, never a mix. False when it was not written.
  bool saveAll(const form::FormModel& window, std::string& path) const;

  // The start-up restore: removes the temporary files that killed saves left beside the settings file,
  // then restores edit boxes and radio buttons. Gives a message naming the file when it exists but was
  // not read (it is then never saved over), else "".
  std::string restoreAll(form::FormModel& window, std::string& path) const;

  // The "保存设置" button: saveAll; gives the message the window shows afterwards, whatever the outcome
  // of the write.
  std::string saveSettings(const form::FormModel& window, std::string& path) const;

  // The "设置为作者推荐配置" button. Nothing is written to the file.
  static void applyRecommendedSettings(form::FormModel& window);

  // The stored forms of the values.
  static std::string escapeEditText(std::string_view content);
  static std::string unescapeEditText(std::string_view stored);
  static std::string comboValue(const form::FormModel& window, std::string_view name);

 private:
  const std::string& resolve(std::string& path) const;

  std::string runDir_;
};

}  // namespace vidrella::settings
