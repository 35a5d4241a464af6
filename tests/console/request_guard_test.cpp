// What the console lets through, as a table of requests: Host, Origin, the ban, the session and the
// CSRF token; and the headers and cookie every answer carries.

#include "console/request_guard.h"

#include <gtest/gtest.h>

#include <map>

namespace vidrella::console {
namespace {

ConsoleAddress at(std::string host, int port) {
  return ConsoleAddress{std::move(host), port};
}

TEST(RequestGuard, TableOfRequests) {
  const ConsoleAddress lan = at("192.168.1.20", 8080);
  const GuardState loggedIn{lan, false, true, "c5rf"};
  const GuardState anonymous{lan, false, false, ""};
  const GuardState banned{lan, true, false, ""};
  struct Case {
    const char* what;
    GuardRequest request;
    GuardState state;
    int status;
  };
  const Case cases[] = {
      {"the login page", {"GET", "/", "192.168.1.20:8080", "", ""}, anonymous, 0},
      {"its script", {"GET", "/static/login.js", "192.168.1.20:8080", "", ""}, anonymous, 0},
      {"a login", {"POST", "/api/login", "192.168.1.20:8080", "http://192.168.1.20:8080", ""}, anonymous, 0},
      {"the state, logged in", {"GET", "/api/state", "192.168.1.20:8080", "", ""}, loggedIn, 0},
      {"the state without a session", {"GET", "/api/state", "192.168.1.20:8080", "", ""}, anonymous, 401},
      {"the report without a session", {"GET", "/report/", "192.168.1.20:8080", "", ""}, anonymous, 401},
      {"evidence without a session",
       {"GET", "/report/evidence/a/b.png", "192.168.1.20:8080", "", ""},
       anonymous,
       401},
      {"a start with its token", {"POST", "/api/run/start", "192.168.1.20:8080", "", "c5rf"}, loggedIn, 0},
      {"a start without a token", {"POST", "/api/run/start", "192.168.1.20:8080", "", ""}, loggedIn, 403},
      {"a start with another token",
       {"POST", "/api/run/start", "192.168.1.20:8080", "", "c5rg"},
       loggedIn,
       403},
      {"a start with a token, no session",
       {"POST", "/api/run/start", "192.168.1.20:8080", "", "c5rf"},
       anonymous,
       401},
      {"an input with its token",
       {"POST", "/api/accounts/3/live-view/input", "192.168.1.20:8080", "", "c5rf"},
       loggedIn,
       0},
      {"a PUT is a change too", {"PUT", "/api/run/start", "192.168.1.20:8080", "", ""}, loggedIn, 403},
      {"a POST to / is no page load", {"POST", "/", "192.168.1.20:8080", "", ""}, anonymous, 401},
      {"another host name", {"GET", "/", "evil.example:8080", "", ""}, loggedIn, 421},
      {"another port", {"GET", "/", "192.168.1.20:8081", "", ""}, loggedIn, 421},
      {"no port", {"GET", "/", "192.168.1.20", "", ""}, loggedIn, 421},
      {"no Host", {"GET", "/", "", "", ""}, loggedIn, 421},
      {"a Host with a user", {"GET", "/", "x@192.168.1.20:8080", "", ""}, loggedIn, 421},
      {"a Host with a path", {"GET", "/", "192.168.1.20:8080/x", "", ""}, loggedIn, 421},
      {"a cross-site POST",
       {"POST", "/api/run/stop", "192.168.1.20:8080", "http://evil.example", "c5rf"},
       loggedIn,
       403},
      {"a cross-site login",
       {"POST", "/api/login", "192.168.1.20:8080", "http://evil.example", ""},
       anonymous,
       403},
      {"an Origin with a path",
       {"POST", "/api/login", "192.168.1.20:8080", "http://192.168.1.20:8080/x", ""},
       anonymous,
       403},
      {"a banned client's login", {"POST", "/api/login", "192.168.1.20:8080", "", ""}, banned, 429},
      {"a banned client's state", {"GET", "/api/state", "192.168.1.20:8080", "", ""}, banned, 429},
      {"a banned client still gets the login page", {"GET", "/", "192.168.1.20:8080", "", ""}, banned, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(guardRequest(c.request, c.state).status, c.status) << c.what;
}

TEST(RequestGuard, HostsAcceptedForEachKindOfAddress) {
  struct Case {
    ConsoleAddress address;
    std::string host;
    bool accepted;
  };
  const Case cases[] = {
      {at("127.0.0.1", 8080), "127.0.0.1:8080", true},
      {at("127.0.0.1", 8080), "localhost:8080", false},  // the host as configured, no other name
      {at("localhost", 8080), "LOCALHOST:8080", true},
      {at("::1", 8080), "[::1]:8080", true},
      {at("::1", 8080), "::1:8080", false},
      {at("studio-pc.lan", 80), "studio-pc.lan", true},  // a browser leaves out the port of http
      {at("studio-pc.lan", 80), "studio-pc.lan:80", true},
      {at("0.0.0.0", 8080), "192.168.1.20:8080", true},  // every address: the machine's names are unknown
      {at("0.0.0.0", 8080), "anything.example:8080", true},
      {at("0.0.0.0", 8080), "192.168.1.20:8081", false},
      {at("::", 8080), "[fe80::1]:8080", true},
      {at("::", 8080), "[fe80::1:8080", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hostAccepted(c.host, c.address), c.accepted) << c.address.authority() << " <- " << c.host;
}

TEST(RequestGuard, EveryAnswersHeadersAndTheSessionCookie) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : securityHeaders()) headers[name] = value;
  EXPECT_NE(headers["Content-Security-Policy"].find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(headers["Content-Security-Policy"].find("unsafe-inline"), std::string::npos);
  EXPECT_NE(headers["Content-Security-Policy"].find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(headers["X-Frame-Options"], "DENY");
  EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(headers["Cache-Control"], "no-store");
  EXPECT_EQ(headers["Referrer-Policy"], "no-referrer");

  EXPECT_EQ(sessionCookie("ab12", false), "vidrella_console=ab12; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(sessionCookie("ab12", true), "vidrella_console=ab12; Path=/; HttpOnly; SameSite=Strict; Secure");
  EXPECT_NE(sessionCookie("", false).find("Max-Age=0"), std::string::npos);
}

}  // namespace
}  // namespace vidrella::console
