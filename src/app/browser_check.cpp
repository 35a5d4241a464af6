/*
 * Picks a usable browser at start-up and fills the version label. The check tries the configured
 * path, then a driver search in the cases that allow it, and reports failure as message text while
 * enabling the manual button. The version query works apart from it, on a page that is already
 * open.
 */
#include "app/browser_check.h"

#include "json/json_document.h"

namespace vidrella::app {

namespace {

// False when the form has no such control, so the path then counts as the operator's own.
bool isDesignSample(const form::FormModel& form, std::string_view path) {
  const form::ControlSpec* design = form.controlSpec(kBrowserPathEdit);
  return design && design->designText == path;
}

}  // namespace

// Every user of a page keeps the page it opened (a turn, the login setup); new pages are not followed.
std::string runBrowserCheck(form::FormModel& form, browser::BrowserDriver& driver) {
  if (!driver.listPages().empty()) return "";
  const std::string configured = form.text(kBrowserPathEdit);
  if (driver.initBrowser(configured, nullptr)) return "";
  // A path the operator chose is never silently replaced by another browser; only the sample gets
  // this second try with an empty path.
  if (!configured.empty() && isDesignSample(form, configured) && driver.initBrowser("", nullptr))
    return "";
  form.setEnabled(kManualInitButton, true);
  std::string message(kNoBrowserMessage);
  if (!configured.empty() && !isDesignSample(form, configured))
    message.append(kNotExecutableMessage).append(configured);
  return message;
}

std::string versionLabelText(std::string_view versionDocument, std::string_view programVersion) {
  JsonDocument document;
  // Clearing leaves no values behind, so the labels still appear with nothing after them.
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

void runVersionQuery(form::FormModel& form, browser::BrowserDriver& driver, std::string_view programVersion) {
  std::vector<int> pages = driver.listPages();
  std::string document = pages.empty() ? std::string() : driver.getBrowserVersionInfo(pages.front()).value();
  form.setText(kVersionLabel, versionLabelText(document, programVersion));
}

}  // namespace vidrella::app
