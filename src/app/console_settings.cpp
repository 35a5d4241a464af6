/*
 * Combines the command line and the window model into the console's options, and turns a typed
 * password into what is stored.
 */
#include "app/console_settings.h"

#include "common/text.h"
#include "console/password_hash.h"

namespace vidrella::app {

ConsoleSetting consoleSettingOf(const form::FormModel& model, const CommandLine& options) {
  // A given --console replaces the box entirely; the two are never merged.
  const std::string written = options.console.value_or(model.text(kConsoleAddressEdit));
  ConsoleSetting setting;
  // Blank means off, not refused.
  if (text::trimWhitespace(written).empty()) return setting;
  setting.on = true;
  const console::ParsedConsoleAddress parsed = console::parseConsoleAddress(written);
  if (!parsed.address) {
    setting.refusal = parsed.problem;
    return setting;
  }
  setting.options.address = *parsed.address;
  setting.options.passwordHash = model.text(kConsolePasswordEdit);
  setting.options.certFile = options.consoleCert;
  setting.options.keyFile = options.consoleKey;
  // Judged last, once address, password hash and both files are filled in.
  setting.refusal = console::consoleRefusal(setting.options);
  return setting;
}

std::optional<std::string> storedConsolePassword(std::string_view typed, std::string_view stored) {
  // Compared first, otherwise the mask itself would be hashed as a new password.
  if (typed == kPasswordMask) return std::string(stored);
  if (typed.empty()) return std::string();
  return console::hashPassword(typed);
}

}  // namespace vidrella::app
