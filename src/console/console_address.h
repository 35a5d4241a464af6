#pragma once
// Where the console listens, as the operator writes it: "[ADDRESS:]PORT", ADDRESS an IPv4 address, an
// IPv6 address in brackets or a host name; no address is 127.0.0.1.

#include <optional>
#include <string>
#include <string_view>

namespace vidrella::console {

struct ConsoleAddress {
  std::string host;  // as written, an IPv6 address without its brackets
  int port = 0;

  bool ipv6() const { return host.find(':') != std::string::npos; }
  // The host names this machine only (127.x.x.x, ::1, localhost).
  bool loopback() const;
  // The host is every address of the machine (0.0.0.0, ::).
  bool anyAddress() const;
  // "host:port", "[v6]:port".
  std::string authority() const;
  // "http://host:port/" or "https://…".
  std::string url(bool https) const;
};

struct ParsedConsoleAddress {
  std::optional<ConsoleAddress> address;
  std::string problem;  // for the operator, when there is no address
};

ParsedConsoleAddress parseConsoleAddress(std::string_view text);

// Why the console may not serve on `address`: "" when it may. A password is needed for every address
// but this machine's own.
std::string consoleAddressRefusal(const ConsoleAddress& address, bool hasPassword);

}  // namespace vidrella::console
