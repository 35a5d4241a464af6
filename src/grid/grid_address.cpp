#include "grid/grid_address.h"

#include <algorithm>
#include <cctype>

#include "common/this_machine.h"

namespace vidrella::grid {
namespace {

const char* const kFormHint = "网格地址的格式应为 http(s)://主机:端口，可带路径前缀（如 /wd/hub）";

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-escapes decoded (user names and passwords with ':' or '@' in them are written escaped).
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string result;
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

bool hasControlChar(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool isHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool isPathChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' ||
         c == '/';
}

bool isIpv6Text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
}

struct HostPort {
  std::string host;
  std::string portText;
};

std::optional<HostPort> splitHostPort(std::string_view text) {
  HostPort result;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    result.host = std::string(text.substr(1, close - 1));
    if (!isIpv6Text(result.host)) return std::nullopt;
    text.remove_prefix(close + 1);
    if (text.empty()) return result;
    if (text.front() != ':') return std::nullopt;
    result.portText = std::string(text.substr(1));
    if (result.portText.empty()) return std::nullopt;
    return result;
  }
  const auto colon = text.find(':');
  result.host = std::string(text.substr(0, colon));
  if (result.host.empty() || !std::all_of(result.host.begin(), result.host.end(), isHostNameChar)) {
    return std::nullopt;
  }
  if (colon != std::string_view::npos) {
    result.portText = std::string(text.substr(colon + 1));
    if (result.portText.empty()) return std::nullopt;
  }
  return result;
}

std::optional<int> parsedPort(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<std::string> parsedPrefix(std::string_view path) {
  if (!std::all_of(path.begin(), path.end(), isPathChar)) return std::nullopt;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.find("//") != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

std::string hostInUrl(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace

std::optional<GridAddress> GridAddress::parse(std::string_view text, std::string& error) {
  text = trimmed(text);
  if (text.empty()) {
    error = std::string("请填写网格地址。") + kFormHint;
    return std::nullopt;
  }
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) {
    error = kFormHint;
    return std::nullopt;
  }
  GridAddress address;
  address.scheme = lowered(text.substr(0, schemeEnd));
  if (address.scheme != "http" && address.scheme != "https") {
    error = std::string("网格地址只能以 http:// 或 https:// 开头。") + kFormHint;
    return std::nullopt;
  }
  std::string_view rest = text.substr(schemeEnd + 3);
  if (rest.find_first_of("?#") != std::string_view::npos) {
    error = std::string("网格地址不能带查询参数或片段（? 或 #）。") + kFormHint;
    return std::nullopt;
  }
  const auto pathStart = rest.find('/');
  std::string_view authority = rest.substr(0, pathStart);
  const std::string_view path = pathStart == std::string_view::npos ? "" : rest.substr(pathStart);

  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const auto colon = userInfo.find(':');
    auto user = percentDecoded(userInfo.substr(0, colon));
    auto password = percentDecoded(colon == std::string_view::npos ? "" : userInfo.substr(colon + 1));
    if (!user || !password || user->empty() || user->find(':') != std::string::npos ||
        hasControlChar(*user) || hasControlChar(*password)) {
      error = std::string("网格地址中的用户名和密码应写作 用户名:密码@主机。") + kFormHint;
      return std::nullopt;
    }
    address.user = std::move(*user);
    address.password = std::move(*password);
  }

  const auto hostPort = splitHostPort(authority);
  if (!hostPort) {
    error = std::string("网格地址的主机名无效。") + kFormHint;
    return std::nullopt;
  }
  address.host = lowered(hostPort->host);
  if (hostPort->portText.empty()) {
    address.port = address.scheme == "https" ? 443 : 80;
  } else if (const auto port = parsedPort(hostPort->portText)) {
    address.port = *port;
  } else {
    error = std::string("网格地址的端口应为 1 到 65535 之间的数字。") + kFormHint;
    return std::nullopt;
  }

  const auto prefix = parsedPrefix(path);
  if (!prefix) {
    error = std::string("网格地址的路径只能含字母、数字和 - . _ ~ /。") + kFormHint;
    return std::nullopt;
  }
  address.pathPrefix = *prefix;

  if (address.hasCredentials() && address.scheme == "http" && !address.isLoopback()) {
    error =
        "带用户名和密码的网格地址须使用 https（或本机地址），否则密码会以明文经网络发送。请改用 https:// "
        "地址。";
    return std::nullopt;
  }
  error.clear();
  return address;
}

bool GridAddress::isLoopback() const {
  return isThisMachine(host);
}

std::string GridAddress::origin() const {
  return scheme + "://" + hostInUrl(host) + ":" + std::to_string(port);
}

std::string GridAddress::base() const {
  return origin() + pathPrefix;
}

std::string GridAddress::printable() const {
  if (!hasCredentials()) return base();
  return scheme + "://" + user + ":***@" + hostInUrl(host) + ":" + std::to_string(port) + pathPrefix;
}

}  // namespace vidrella::grid
