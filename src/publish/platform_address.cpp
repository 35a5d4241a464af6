#include "publish/platform_address.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"

namespace vidrella::publish {
namespace {

bool isLoopbackHost(std::string_view host) {
  return host == "127.0.0.1" || text::equalsNoCase(host, "localhost") || host == "[::1]";
}

bool isHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool validHost(std::string_view host) {
  if (host == "[::1]") return true;
  return !host.empty() && host.front() != '.' && host.front() != '-' &&
         std::all_of(host.begin(), host.end(), isHostCharacter);
}

bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
  long value = std::stol(std::string(port));
  return value >= 1 && value <= 65535;
}

}  // namespace

std::optional<std::string> parsePlatformBase(std::string_view url, std::string& error) {
  std::string_view rest = url;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  bool https = text::asciiLower(rest.substr(0, 8)) == "https://";
  bool http = text::asciiLower(rest.substr(0, 7)) == "http://";
  if (!https && !http) {
    error = "the platform address must begin with https:// (or http:// on 127.0.0.1): " + std::string(url);
    return std::nullopt;
  }
  std::string_view authority = rest.substr(https ? 8 : 7);
  std::string_view host = authority;
  std::string_view port;
  std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!validPort(port)) {
      error = "the platform address has no valid port: " + std::string(url);
      return std::nullopt;
    }
  }
  if (!validHost(host)) {
    error = "the platform address must be scheme, host and optional port only: " + std::string(url);
    return std::nullopt;
  }
  if (http && !isLoopbackHost(host)) {
    error = "http:// is allowed only for 127.0.0.1, localhost and [::1]: " + std::string(url);
    return std::nullopt;
  }
  return std::string(https ? "https://" : "http://") + text::asciiLower(host) +
         (port.empty() ? "" : ":" + std::string(port));
}

}  // namespace vidrella::publish
