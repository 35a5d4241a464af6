#pragma once
// The remote console's settings: its address (编辑框_控制台地址, or --console in its place) and its password,
// which the window model and the settings file hold only as its hash.

#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "console/console_server.h"
#include "form/form_model.h"

namespace vidrella::app {

inline constexpr std::string_view kConsoleAddressEdit = "编辑框_控制台地址";
inline constexpr std::string_view kConsolePasswordEdit = "编辑框_控制台密码";
// What the password box shows while a password is stored; left as it is, it keeps the stored one.
inline constexpr std::string_view kPasswordMask = "********";

struct ConsoleSetting {
  bool on = false;  // an address is set
  console::ConsoleOptions options;
  std::string refusal;  // why the console cannot serve as set, "" when it can
};

// The console as the window model and the command line set it.
ConsoleSetting consoleSettingOf(const form::FormModel& model, const CommandLine& options);

// What the password box keeps once the operator typed `typed` into it over `stored`: the stored hash for
// the mask, "" for nothing (no password), else the new password's hash; nullopt when it cannot be
// hashed (the system's generator failed).
std::optional<std::string> storedConsolePassword(std::string_view typed, std::string_view stored);

}  // namespace vidrella::app
