#include "publish/browser_error_page.h"

#include "common/text.h"

namespace vidrella::publish {

bool isBrowserErrorPage(std::string_view address, std::string_view html) {
  return text::asciiLower(address.substr(0, 13)) == "chrome-error:" ||
         html.find("id=\"main-frame-error\"") != std::string_view::npos;
}

}  // namespace vidrella::publish
