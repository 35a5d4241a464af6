#pragma once
// Tells the browser's own error page (the platform unreachable, an HTTP error answered without a page)
// from a page the platform served, so that nothing on it is read as the platform's words. The error
// page keeps the address it failed to load.

#include <string_view>

namespace vidrella::publish {

// Whether the page with this address and HTML is the browser's error page.
bool isBrowserErrorPage(std::string_view address, std::string_view html);

// Where the browser's error page names its error ("ERR_CONNECTION_REFUSED", "HTTP ERROR 502").
inline constexpr std::string_view kBrowserErrorCode = ".error-code";

// Whether the error the browser's error page names is its proxy's: refused, unreachable or failing
// the tunnel ("ERR_PROXY_CONNECTION_FAILED", "ERR_TUNNEL_CONNECTION_FAILED", "ERR_SOCKS_…").
bool isProxyError(std::string_view errorCode);
// What the health check says of such an account.
inline constexpr std::string_view kProxyUnavailable = "代理不可用";

}  // namespace vidrella::publish
