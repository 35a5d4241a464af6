#include "accounts/proxy_address.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "common/web_address.h"

namespace vidrella::accounts {
namespace {

constexpr std::string_view kForms =
    "可用的写法：http://主机:端口、https://主机:端口、socks5://主机:端口；HTTP 和 HTTPS "
    "代理可带用户名和密码："
    "http://用户名:密码@主机:端口（用户名或密码里的 : @ / % 等字符写成 %3A %40 %2F %25）；"
    "IPv6 地址写在方括号里，如 http://[::1]:8080；留空表示直连，不用代理。";

constexpr std::string_view kSocks5Credentials =
    "代理地址无效：SOCKS5 代理不能带用户名和密码，因为浏览器（Chromium）无法向 SOCKS5 代理认证。"
    "请在它前面放一个不要密码的本机转发代理（由它带着用户名和密码连这个 SOCKS5 代理），"
    "在这里填那个转发代理的地址，如 socks5://127.0.0.1:1080 或 http://127.0.0.1:8080。";

// The reasons never quote the text: it may hold the password.
std::string invalid(std::string_view reason) {
  return "代理地址无效：" + std::string(reason) + "。" + std::string(kForms);
}

bool isAsciiBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isAsciiBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Characters that would split or extend Chromium's --proxy-server list, or that no address holds.
bool hasForbiddenCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return isControl(static_cast<unsigned char>(c)) || c == ' ' || c == ',' || c == ';';
  });
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool isLetterOrDigit(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 && c > 0;
}
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

// Decodes %XX escapes; false for a broken escape or a control character in the result.
bool decodedUserInfo(std::string_view text, std::string& out, std::string& reason) {
  std::optional<std::string> decoded = percentDecoded(text);
  if (!decoded) {
    reason = "用户名或密码里的 % 后面要跟两位十六进制数字";
    return false;
  }
  if (std::any_of(decoded->begin(), decoded->end(),
                  [](char c) { return isControl(static_cast<unsigned char>(c)); })) {
    reason = "用户名或密码里不能有控制字符";
    return false;
  }
  out = std::move(*decoded);
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Dotted decimal only: a leading zero would be read as octal by the browser, so it is refused.
bool isIpv4(std::string_view text) {
  auto parts = split(text, '.');
  if (parts.size() != 4) return false;
  return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
    if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    return std::stoi(std::string(part)) <= 255;
  });
}

bool isIpv6(std::string_view text) {
  if (text.empty()) return false;
  size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return false;
  auto countPieces = [](std::string_view side, bool last, int& pieces) {
    if (side.empty()) return true;
    auto parts = split(side, ':');
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string_view part = parts[i];
      if (last && i + 1 == parts.size() && part.find('.') != std::string_view::npos) {
        if (!isIpv4(part)) return false;
        pieces += 2;
        continue;
      }
      if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), isHexDigit)) return false;
      ++pieces;
    }
    return true;
  };
  int pieces = 0;
  if (gap == std::string_view::npos) return countPieces(text, true, pieces) && pieces == 8;
  bool ok =
      countPieces(text.substr(0, gap), false, pieces) && countPieces(text.substr(gap + 2), true, pieces);
  return ok && pieces < 8;
}

// Whether the browser would read the name as an IPv4 address: its last label is a number.
bool looksNumeric(std::string_view host) {
  std::string_view last = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
  if (allDigits(last)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), isHexDigit);
}

bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  auto labels = split(host, '.');
  return std::all_of(labels.begin(), labels.end(), [](std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return isLetterOrDigit(c) || c == '-'; });
  });
}

// The host and port of the address; "" or the reason they are refused.
std::string parseHostAndPort(const WebAddress& parts, ProxyAddress& address) {
  if (parts.hostFault == HostFault::UnclosedBracket) return "IPv6 地址缺少右方括号";
  if (parts.bracketed && !isIpv6(parts.host)) return "方括号里不是一个 IPv6 地址";
  if (parts.hostFault == HostFault::TextAfterBracket) {
    return parts.host.empty() ? "缺少主机" : "缺少端口";
  }
  const std::string_view host = parts.host;
  const std::string digits = parts.port.value_or("");
  if (!parts.bracketed && digits.find(':') != std::string::npos) return "IPv6 地址要写在方括号里";
  if (host.empty()) return "缺少主机";
  if (digits.empty()) return "缺少端口";
  const std::optional<int> port = portNumber(digits);
  if (!port) return "端口要是 1 到 65535 之间的数字";
  if (!parts.bracketed) {
    if (!isHostName(host)) return "主机只能由字母、数字、- 和 . 组成，或是一个 IP 地址";
    if (looksNumeric(host) && !isIpv4(host)) return "IPv4 地址要写成四段 0 到 255 的十进制数字";
  }
  address.host = std::string(host);
  address.port = *port;
  return "";
}

// "user:password" into the address; "" or the reason it is refused.
std::string parseCredentials(const WebAddress& parts, ProxyAddress& address) {
  if (!parts.password) return "用户名和密码要一起给出（用户名:密码@）";
  std::string reason;
  if (!decodedUserInfo(*parts.user, address.user, reason) ||
      !decodedUserInfo(*parts.password, address.password, reason)) {
    return reason;
  }
  if (address.user.empty() || address.password.empty()) return "用户名和密码都不能为空";
  return "";
}

}  // namespace

std::optional<ProxyAddress> ProxyAddress::parse(std::string_view text, std::string& error) {
  error.clear();
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  if (hasForbiddenCharacter(text)) {
    error = invalid("地址里不能有空格、控制字符、逗号或分号");
    return std::nullopt;
  }
  std::optional<WebAddress> parts = WebAddress::parse(text);
  if (!parts) {
    error = invalid("开头要写明代理类型 http://、https:// 或 socks5://");
    return std::nullopt;
  }
  ProxyAddress address;
  address.scheme = parts->scheme;
  if (address.scheme != "http" && address.scheme != "https" && address.scheme != "socks5") {
    error = invalid("只支持 http、https 和 socks5 代理");
    return std::nullopt;
  }
  if ((!parts->path.empty() && parts->path != "/") || parts->query || parts->fragment) {
    error = invalid("端口后面不能再有路径、查询或片段");
    return std::nullopt;
  }
  std::string reason;
  if (parts->user) reason = parseCredentials(*parts, address);
  if (reason.empty()) reason = parseHostAndPort(*parts, address);
  if (!reason.empty()) {
    error = invalid(reason);
    return std::nullopt;
  }
  if (address.scheme == "socks5" && address.hasCredentials()) {
    error = std::string(kSocks5Credentials);
    return std::nullopt;
  }
  return address;
}

std::string ProxyAddress::serverSwitchValue() const {
  return scheme + "://" + hostInAddress(host) + ":" + std::to_string(port);
}

std::string ProxyAddress::masked() const {
  if (!hasCredentials()) return serverSwitchValue();
  std::string plain = serverSwitchValue();
  size_t hostStart = scheme.size() + 3;
  return plain.substr(0, hostStart) + percentEncodedUserInfo(user) + ":***@" + plain.substr(hostStart);
}

}  // namespace vidrella::accounts
