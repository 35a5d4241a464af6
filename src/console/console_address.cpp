#include "console/console_address.h"

#include <algorithm>

#include "common/text.h"
#include "common/this_machine.h"
#include "common/web_address.h"

namespace vidrella::console {
namespace {

bool isNameOrIpv4(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

bool isIpv6(std::string_view host) {
  if (host.size() < 2 || host.find(':') == std::string_view::npos) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
  });
}

std::string badAddress(std::string_view text, std::string_view why) {
  return "控制台地址无效：" + text::printable(text) + "（" + std::string(why) +
         "；应为 [地址:]端口，例如 8080、0.0.0.0:8080 或 [::1]:8080）";
}

}  // namespace

bool ConsoleAddress::loopback() const {
  return isThisMachine(host);
}

bool ConsoleAddress::anyAddress() const {
  return host == "0.0.0.0" || host == "::";
}

std::string ConsoleAddress::authority() const {
  return hostInAddress(host) + ":" + std::to_string(port);
}

std::string ConsoleAddress::url(bool https) const {
  return std::string(https ? "https://" : "http://") + authority() + "/";
}

ParsedConsoleAddress parseConsoleAddress(std::string_view written) {
  const std::string_view text = text::trimWhitespace(written);
  if (text.empty()) return {std::nullopt, badAddress(text, "为空")};
  std::string_view host = "127.0.0.1";
  std::string_view port = text;
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return {std::nullopt, badAddress(text, "IPv6 地址写在方括号里，后面跟 :端口")};
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (!isIpv6(host)) return {std::nullopt, badAddress(text, "方括号里不是 IPv6 地址")};
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos)
      return {std::nullopt, badAddress(text, "IPv6 地址要写在方括号里")};
    if (!isNameOrIpv4(host)) return {std::nullopt, badAddress(text, "地址只能是 IP 地址或主机名")};
  }
  const std::optional<int> number = portNumber(port);
  if (!number) return {std::nullopt, badAddress(text, "端口应为 1 到 65535 的数字")};
  return {ConsoleAddress{std::string(host), *number}, {}};
}

std::string consoleAddressRefusal(const ConsoleAddress& address, bool hasPassword) {
  if (hasPassword || address.loopback()) return {};
  return "控制台地址 " + text::printable(address.authority()) +
         " 不只是本机可以访问，但没有设置控制台密码（编辑框_控制台密码）：没有密码时控制台只在本机地址"
         "（127.0.0.1、[::1]、localhost）上提供";
}

}  // namespace vidrella::console
