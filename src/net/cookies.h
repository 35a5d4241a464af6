#pragma once
// Cookies kept as text: name=value pairs joined by "; ", the way they travel in a Cookie header.

#include <optional>
#include <string>
#include <string_view>

namespace vidrella::net {

// What the client takes from the response header lines (CR LF separated, status line first).
struct ResponseHeaderFacts {
  std::string cookies;                  // one entry per "Set-Cookie" line, joined by "; "
  std::optional<std::string> location;  // the value of the last "Location: " line, if any
};

// Only a header named exactly "Set-Cookie" yields a cookie (its name=value, attributes dropped); a
// "Location: " line is recognised in any case.
ResponseHeaderFacts scanResponseHeaders(std::string_view headers);

// The cookies to keep after an exchange: the received entries first, then every sent entry whose name
// the server did not set; entries with the value "deleted" are dropped, exact repetitions too.
std::string mergeCookies(std::string_view sent, std::string_view received);

}  // namespace vidrella::net
