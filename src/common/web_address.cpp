#include "common/web_address.h"

#include <algorithm>

#include "common/text.h"
#include "common/this_machine.h"

namespace vidrella {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void readHostAndPort(std::string_view hostPort, WebAddress& address) {
  if (!hostPort.empty() && hostPort.front() == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) {
      address.hostFault = HostFault::UnclosedBracket;
      return;
    }
    address.host = std::string(hostPort.substr(1, close - 1));
    address.bracketed = true;
    const std::string_view after = hostPort.substr(close + 1);
    if (!after.empty() && after.front() != ':') {
      address.hostFault = HostFault::TextAfterBracket;
      return;
    }
    if (!after.empty()) address.port = std::string(after.substr(1));
    return;
  }
  const std::size_t colon = hostPort.find(':');
  address.host = std::string(hostPort.substr(0, colon));
  if (colon != std::string_view::npos) address.port = std::string(hostPort.substr(colon + 1));
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  WebAddress address;
  address.scheme = text::asciiLower(text.substr(0, schemeEnd));
  std::string_view rest = text.substr(schemeEnd + 3);

  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  rest.remove_prefix(authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    address.user = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) address.password = std::string(userInfo.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  readHostAndPort(authority, address);

  const std::size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
  address.path = std::string(rest.substr(0, pathEnd));
  rest.remove_prefix(pathEnd);
  if (!rest.empty() && rest.front() == '?') {
    const std::size_t queryEnd = std::min(rest.find('#'), rest.size());
    address.query = std::string(rest.substr(1, queryEnd - 1));
    rest.remove_prefix(queryEnd);
  }
  if (!rest.empty()) address.fragment = std::string(rest.substr(1));
  return address;
}

int defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

std::optional<int> portNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  int port = 0;
  for (char c : text) port = port * 10 + (c - '0');
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

int WebAddress::portOrDefault() const {
  if (!port) return defaultPort(scheme);
  return portNumber(*port).value_or(0);
}

std::string hostInAddress(std::string_view host) {
  return host.find(':') == std::string_view::npos ? std::string(host) : "[" + std::string(host) + "]";
}

std::string WebAddress::authority() const {
  std::string text = bracketed ? "[" + host + "]" : host;
  if (port) text += ":" + *port;
  return text;
}

std::string WebAddress::printed(Credentials credentials) const {
  std::string text = scheme + "://";
  if (user && credentials != Credentials::Dropped) {
    text += *user;
    if (credentials == Credentials::Masked) {
      text += ":***";
    } else if (password) {
      text += ":" + *password;
    }
    text += "@";
  }
  text += authority() + path;
  if (query) text += "?" + *query;
  if (fragment) text += "#" + *fragment;
  return text;
}

bool WebAddress::onThisMachine() const {
  return isThisMachine(host);
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return result;
}

std::string percentEncodedUserInfo(std::string_view text) {
  static constexpr std::string_view kPlain = "-._~!$&'()*+=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (byte >= 0x80 || letterOrDigit || kPlain.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace vidrella
