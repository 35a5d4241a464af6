#pragma once
// The address of the operator's Selenium Grid: http(s)://[user:password@]host[:port][/path-prefix].

#include <optional>
#include <string>
#include <string_view>

namespace vidrella::grid {

struct GridAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // a name, an IPv4 address or an IPv6 address without brackets
  std::string user;    // empty without credentials
  std::string password;
  std::string pathPrefix;  // "" or e.g. "/wd/hub", never ending in "/"
  int port = 0;

  // Accepts nothing but the form above (no query, no fragment). Credentials are refused over plain http
  // to a host other than this machine, where they would cross the network in the clear. `error` is the
  // operator's message (Chinese) and never repeats the text, which may hold a password.
  static std::optional<GridAddress> parse(std::string_view text, std::string& error);

  // The address as the operator may see it: the password shown as ***.
  std::string printable() const;
  // scheme://host:port/prefix without credentials.
  std::string base() const;
  // scheme://host:port, what an HTTP client connects to.
  std::string origin() const;
  bool hasCredentials() const { return !user.empty(); }
  bool isLoopback() const;
};

}  // namespace vidrella::grid
