#pragma once
// The proxy an account's browser goes out through. Chromium takes the address without credentials
// (--proxy-server); the user name and password are answered to the proxy's challenge over DevTools.

#include <optional>
#include <string>
#include <string_view>

namespace vidrella::accounts {

// An account's proxy: http://[user:password@]host:port, https://[user:password@]host:port or
// socks5://host:port; empty text means direct.
struct ProxyAddress {
  std::string scheme;          // "http", "https" or "socks5"
  std::string host;            // a name, an IPv4 address or an IPv6 address without brackets
  int port = 0;                // 1..65535, required
  std::string user, password;  // both empty, or both given (user may not be empty when given)

  // nullopt for empty text (direct) AND for bad text; `error` is "" for empty text, otherwise a message
  // for the operator that names the accepted forms and never repeats any part of the text. Blanks around
  // the text are ignored. Percent-escapes in the user name and password are decoded.
  static std::optional<ProxyAddress> parse(std::string_view text, std::string& error);
  // For the list and messages: "http://user:***@host:port" (no password ever), "socks5://host:port".
  std::string masked() const;
  // The value of Chromium's --proxy-server switch: scheme://host:port (IPv6 in brackets), no credentials.
  std::string serverSwitchValue() const;
  bool hasCredentials() const { return !user.empty(); }
};

}  // namespace vidrella::accounts
