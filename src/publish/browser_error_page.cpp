/*
 * Recognises the browser's error page by its address or a marker in its HTML, and proxy failures
 * by parts of the error code.
 */
#include "publish/browser_error_page.h"

#include "common/text.h"

namespace vidrella::publish {

bool isBrowserErrorPage(std::string_view address, std::string_view html) {
  // Thirteen characters are exactly the length of "chrome-error:"; a shorter address simply does
  // not match.
  return text::asciiLower(address.substr(0, 13)) == "chrome-error:" ||
         html.find("id=\"main-frame-error\"") != std::string_view::npos;
}

bool isProxyError(std::string_view errorCode) {
  for (std::string_view code : {"ERR_PROXY_", "ERR_TUNNEL_CONNECTION_FAILED", "ERR_SOCKS_",
                                "ERR_MANDATORY_PROXY_CONFIGURATION_FAILED"})
    if (errorCode.find(code) != std::string_view::npos) return true;
  return false;
}

}  // namespace vidrella::publish
