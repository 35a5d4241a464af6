#pragma once
// The browser check at start-up and the version query of the browser page of the main window.

#include <string>
#include <string_view>

#include "browser/browser_driver.h"
#include "form/form_model.h"

namespace vidrella::app {

inline constexpr std::string_view kBrowserPathEdit = "编辑框_google";
inline constexpr std::string_view kManualInitButton = "按钮_手动初始化";
inline constexpr std::string_view kVersionLabel = "标签_版本";
inline constexpr std::string_view kNoBrowserMessage = "请下载安装谷歌浏览器后再使用";
// Follows kNoBrowserMessage, with the configured path after it.
inline constexpr std::string_view kNotExecutableMessage = "\n浏览器路径不是可执行文件：";

// Chooses the browser: nothing to do while a page is open. The path in 编辑框_google is the browser
// when it names an executable file; only an empty box (or the design's own sample path, which the
// operator never typed, when it names nothing) lets the driver look for an installed Chrome, Chromium or
// Edge. When no browser results, 按钮_手动初始化 is enabled and the text for the message box (naming a
// configured path that is not an executable file) is returned; "" otherwise.
std::string runBrowserCheck(form::FormModel& form, browser::BrowserDriver& driver);

// Asks the browser of the oldest open page for its version document and writes the result, followed by
// the program's version, into 标签_版本 (also when there is no page or no answer).
void runVersionQuery(form::FormModel& form, browser::BrowserDriver& driver, std::string_view programVersion);

// The label text for a version document (empty values when it is empty or not JSON).
std::string versionLabelText(std::string_view versionDocument, std::string_view programVersion);

}  // namespace vidrella::app
