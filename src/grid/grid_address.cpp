#include "grid/grid_address.h"

#include <algorithm>
#include <cctype>

#include "common/this_machine.h"
#include "common/web_address.h"

namespace vidrella::grid {
namespace {

const char* const kFormHint = "网格地址的格式应为 http(s)://主机:端口，可带路径前缀（如 /wd/hub）";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold.
std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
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

// A name of letters, digits, "-", "." and "_", or hexadecimal digits, ":" and "." in brackets; an empty
// port (a ":" with nothing after it) is no address either.
bool validHost(const WebAddress& parts) {
  if (parts.hostFault != HostFault::None || (parts.port && parts.port->empty())) return false;
  if (parts.bracketed) return isIpv6Text(parts.host);
  return !parts.host.empty() && std::all_of(parts.host.begin(), parts.host.end(), isHostNameChar);
}

// Trailing slashes go before the search for "//", so "/wd/hub/" becomes "/wd/hub" and "/" becomes
// empty, while "/a//b" is refused.
std::optional<std::string> parsedPrefix(std::string_view path) {
  if (!std::all_of(path.begin(), path.end(), isPathChar)) return std::nullopt;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.find("//") != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

}  // namespace

std::optional<GridAddress> GridAddress::parse(std::string_view text, std::string& error) {
  text = trimmed(text);
  if (text.empty()) {
    error = std::string("请填写网格地址。") + kFormHint;
    return std::nullopt;
  }
  const std::optional<WebAddress> parts = WebAddress::parse(text);
  if (!parts) {
    error = kFormHint;
    return std::nullopt;
  }
  GridAddress address;
  address.scheme = parts->scheme;
  if (address.scheme != "http" && address.scheme != "https") {
    error = std::string("网格地址只能以 http:// 或 https:// 开头。") + kFormHint;
    return std::nullopt;
  }
  if (parts->query || parts->fragment) {
    error = std::string("网格地址不能带查询参数或片段（? 或 #）。") + kFormHint;
    return std::nullopt;
  }
  if (parts->user) {
    auto user = percentDecoded(*parts->user);
    auto password = percentDecoded(parts->password.value_or(""));
    if (!user || !password || user->empty() || user->find(':') != std::string::npos ||
        hasControlChar(*user) || hasControlChar(*password)) {
      error = std::string("网格地址中的用户名和密码应写作 用户名:密码@主机。") + kFormHint;
      return std::nullopt;
    }
    address.user = std::move(*user);
    address.password = std::move(*password);
  }

  if (!validHost(*parts)) {
    error = std::string("网格地址的主机名无效。") + kFormHint;
    return std::nullopt;
  }
  address.host = lowered(parts->host);
  if (!parts->port) {
    address.port = defaultPort(address.scheme);
  } else if (const auto port = portNumber(*parts->port)) {
    address.port = *port;
  } else {
    error = std::string("网格地址的端口应为 1 到 65535 之间的数字。") + kFormHint;
    return std::nullopt;
  }

  const auto prefix = parsedPrefix(parts->path);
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
  return scheme + "://" + hostInAddress(host) + ":" + std::to_string(port);
}

std::string GridAddress::base() const {
  return origin() + pathPrefix;
}

std::string GridAddress::printable() const {
  if (!hasCredentials()) return base();
  return scheme + "://" + user + ":***@" + hostInAddress(host) + ":" + std::to_string(port) + pathPrefix;
}

}  // namespace vidrella::grid
