#pragma once
// A web address taken apart and put together again:
// scheme://[user[:password]@]host[:port][path][?query][#fragment]. The parts are kept as written (only the
// scheme is lowered), so each kind of address (the Grid's, the platform's, a proxy's, a webhook's, a
// WebSocket's) checks them with its own rules and words.

#include <optional>
#include <string>
#include <string_view>

namespace vidrella {

// What kept the host and port from being read; the rest of the address is read all the same.
enum class HostFault {
  None,
  UnclosedBracket,   // "[::1" without its "]"
  TextAfterBracket,  // "[::1]x": anything but ":port" after the "]" (the host in brackets is read)
};

// How an address is printed with its user name and password.
enum class Credentials {
  Dropped,  // no user name, no password
  Masked,   // "user:***@", whatever the password
  Kept,     // as written (for a peer, never for the operator's eyes)
};

struct WebAddress {
  std::string scheme;                   // lower case, "" for "://host"
  std::optional<std::string> user;      // as written (percent-escaped); nullopt without "@"
  std::optional<std::string> password;  // as written; nullopt without ":" before the "@"
  std::string host;                     // as written; an IPv6 address without its brackets
  bool bracketed = false;               // the host was written in brackets
  std::optional<std::string> port;      // the text after the host's ":", nullopt without one
  std::string path;                     // from the first "/" after the host up to "?" or "#"; may be ""
  std::optional<std::string> query;     // without its "?"
  std::optional<std::string> fragment;  // without its "#"
  HostFault hostFault = HostFault::None;

  // nullopt only without "://"; every other text gives its parts (see hostFault).
  static std::optional<WebAddress> parse(std::string_view text);

  // The port written, or the scheme's own (80 for http and ws, 443 for https and wss, else 0);
  // 0 when the written one is not a number from 1 to 65535.
  int portOrDefault() const;
  // host:port or [v6]:port as written, the port left out when none was.
  std::string authority() const;
  // The whole address again; parsed, it gives the same parts.
  std::string printed(Credentials credentials = Credentials::Dropped) const;
  // Whether the host names this machine (isThisMachine).
  bool onThisMachine() const;
};

// 80 for http and ws, 443 for https and wss, 0 for any other scheme.
int defaultPort(std::string_view scheme);
// A port written as 1 to 5 decimal digits from 1 to 65535; nullopt for anything else.
std::optional<int> portNumber(std::string_view text);
// The host as an address holds it: an IPv6 address (a host with ":") in brackets.
std::string hostInAddress(std::string_view host);
// %XX escapes decoded; nullopt for a "%" not followed by two hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text);
// Every byte escaped as %XX but letters, digits, bytes from 0x80 and -._~!$&'()*+= , so that the text
// reads back as itself in a user name or password.
std::string percentEncodedUserInfo(std::string_view text);

}  // namespace vidrella
