#pragma once
// The header text of a request: the caller's lines, the browser-like defaults that are missing, names
// rewritten with capital initials, and the caller's cookies as one Cookie line.

#include <string>
#include <string_view>

namespace vidrella::net {

struct HeaderOptions {
  int method = 0;               // the request's method number; 1 (POST) adds a default Content-Type
  bool completeHeaders = true;  // add the default headers that are missing
  bool normaliseNames = true;   // "user-agent" becomes "User-Agent"
};

// The header text to send, lines separated by CR LF. `extraHeaders` are the caller's lines separated by
// CR LF; `cookies` are name=value pairs joined by "; " (or a whole "Cookie: ..." line).
std::string buildRequestHeaders(std::string_view extraHeaders, std::string_view cookies,
                                const HeaderOptions& options);

// Every line of `headers` with its name (before the first ":") written with capital initials: the first
// character and each character after a "-". Lines without ":" are dropped; the text ends without CR LF.
std::string normaliseHeaderNames(std::string_view headers);

}  // namespace vidrella::net
