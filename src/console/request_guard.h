#pragma once
// What the console lets through: the Host a request names, where it comes from, the client's ban, its
// session and, for a request that changes anything, the session's CSRF token. A plain function of the
// request and what the server knows, so each rule reads as a row of a table.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_address.h"

namespace vidrella::console {

inline constexpr std::string_view kSessionCookie = "vidrella_console";
inline constexpr std::string_view kCsrfHeader = "X-CSRF-Token";
inline constexpr std::string_view kBannedText = "尝试次数过多，请稍后再试";

struct GuardRequest {
  std::string method;  // "GET", "POST", …
  std::string path;    // decoded, without the query
  std::string host;    // the Host header
  std::string origin;  // the Origin header, "" without one
  std::string csrf;    // the X-CSRF-Token header
};

struct GuardState {
  ConsoleAddress address;   // where the console listens
  bool banned = false;      // the client is banned for failed logins
  bool hasSession = false;  // the request's cookie names a live session
  std::string sessionCsrf;  // that session's CSRF token
};

struct GuardVerdict {
  int status = 0;       // 0: let through; else the status to answer with
  std::string message;  // for the operator, with the status

  bool passes() const { return status == 0; }
};

GuardVerdict guardRequest(const GuardRequest& request, const GuardState& state);

// Whether the Host header names the console's address ("host:port" as configured; any host for an
// address that is every address of the machine, whose names are not known).
bool hostAccepted(std::string_view hostHeader, const ConsoleAddress& address);

// Pages anyone who reaches the console may load: the login page and its files.
bool isPublicPath(std::string_view method, std::string_view path);
inline constexpr std::string_view kLoginPath = "/api/login";

// The headers every answer carries.
std::vector<std::pair<std::string, std::string>> securityHeaders();
// The Set-Cookie value of a session (Secure over HTTPS); an empty token ends the cookie.
std::string sessionCookie(std::string_view token, bool https);

}  // namespace vidrella::console
