#include "browser/browser_check.h"

#include "json/json_document.h"

namespace vidrella::browser {

PageCreatedHandler currentPageUpdater(AppState& state) {
  return [&state](int page, int browserId) {
    state.currentPageHandle = page;
    state.currentBrowserId = browserId;
  };
}

std::string runBrowserCheck(form::FormModel& form, BrowserDriver& driver, AppState& state) {
  if (state.currentPageHandle > 0) return "";
  if (driver.initBrowser("", currentPageUpdater(state))) return "";
  if (driver.initBrowser(form.text(kBrowserPathEdit), currentPageUpdater(state))) return "";
  form.setEnabled(kManualInitButton, true);
  return std::string(kNoBrowserMessage);
}

std::string versionLabelText(std::string_view versionDocument, std::string_view programVersion) {
  JsonDocument document;
  if (versionDocument.empty() || !document.loadText(versionDocument)) document.clear();
  std::string text = "浏览器版本：" + document.getText("Browser");
  text += "\r\nV8引擎版本：" + document.getText("V8-Version");
  text += "\r\nUA：" + document.getText("User-Agent");
  text += "\r\n协议版本：" + document.getText("Protocol-Version");
  text += "\r\nwebkit版本：" + document.getText("WebKit-Version");
  text += "\r\n软件版本：";
  text += programVersion;
  return text;
}

void runVersionQuery(form::FormModel& form, BrowserDriver& driver, const AppState& state,
                     std::string_view programVersion) {
  std::string document = driver.getBrowserVersionInfo(state.currentPageHandle);
  form.setText(kVersionLabel, versionLabelText(document, programVersion));
}

}  // namespace vidrella::browser
