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

}  // namespace vidrella::publish
