#include "publish/known_pages.h"

#include "common/text.h"
#include "publish/page_elements.h"

namespace vidrella::publish {
namespace {

// The text of the document's <title> element, "" without one.
std::string documentTitle(std::string_view html) {
  std::size_t open = text::findNoCase(html, "<title");
  if (open == std::string_view::npos) return {};
  std::size_t start = html.find('>', open);
  if (start == std::string_view::npos) return {};
  std::size_t end = text::findNoCase(html.substr(start), "</title");
  return std::string(
      html.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - 1));
}

}  // namespace

bool KnownPages::isLoginPage(int page, const std::string& address, std::stop_token stop) {
  if (platform_.isLoginPage(address)) return true;
  if (text::asciiLower(pagePath(address)).find("login") != std::string::npos) return true;
  return PageElements(driver_, page, stop).text(profile_.loginForm).ok();
}

bool KnownPages::showsVerification(int page, std::stop_token stop) {
  const std::string& wanted = profile_.verificationText;
  if (wanted.empty()) return false;
  if (driver_.getElementText(page, "body", 1, stop).value().find(wanted) != std::string::npos) return true;
  return documentTitle(driver_.getPageHtml(page, stop).value()).find(wanted) != std::string::npos;
}

bool KnownPages::isElsewhere(int page, const std::string& address, std::stop_token stop) {
  return !platform_.isAddVideoPage(address) && !platform_.isFirstPage(address) &&
         !isLoginPage(page, address, stop) && !showsVerification(page, stop);
}

}  // namespace vidrella::publish
