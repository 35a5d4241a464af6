#include "browser/browser_check.h"

#include "json/json_document.h"

namespace vidrella::browser {

PageCreatedHandler currentPageUpdater(AppState& state) {
  return [&state](int page, int browserId) {
    state.currentPageHandle = page;
    state.currentBrowserId = browserId;
  };
}

namespace {

bool isDesignSample(const form::FormModel& form, std::string_view path) {
  const form::ControlSpec* spec = form.controlSpec(kBrowserPathEdit);
  return spec && spec->designText == path;
}

}  // namespace

std::string runBrowserCheck(form::FormModel& form, BrowserDriver& driver, AppState& state) {
  if (state.currentPageHandle > 0) return "";
  const std::string configured = form.text(kBrowserPathEdit);
  if (driver.initBrowser(configured, currentPageUpdater(state))) return "";
  if (!configured.empty() && isDesignSample(form, configured) &&
      driver.initBrowser("", currentPageUpdater(state)))
    return "";
  form.setEnabled(kManualInitButton, true);
  std::string message(kNoBrowserMessage);
  if (!configured.empty() && !isDesignSample(form, configured))
    message.append(kNotExecutableMessage).append(configured);
  return message;
}

std::string versionLabelText(std::string_view versionDocument, std::string_view programVersion) {
  JsonDocument document;
  // Clearing after a failed load leaves the lookups below with empty values, so the captions and
  // program version still appear.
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
