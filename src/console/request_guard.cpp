#include "console/request_guard.h"

#include "common/text.h"
#include "common/web_address.h"
#include "console/password_hash.h"

namespace vidrella::console {
namespace {

bool changesSomething(std::string_view method) {
  return method != "GET" && method != "HEAD";
}

// An Origin header names the console's own page: the same host and port as the Host header.
bool sameOrigin(std::string_view origin, std::string_view host) {
  const std::optional<WebAddress> parts = WebAddress::parse(origin);
  return parts && (parts->scheme == "http" || parts->scheme == "https") && parts->path.empty() &&
         text::equalsNoCase(parts->authority(), host);
}

}  // namespace

bool hostAccepted(std::string_view hostHeader, const ConsoleAddress& address) {
  const std::optional<WebAddress> parts = WebAddress::parse("http://" + std::string(hostHeader));
  if (!parts || hostHeader.empty() || parts->hostFault != HostFault::None || parts->user ||
      !parts->path.empty() || parts->query || parts->fragment)
    return false;
  // A browser leaves out the port of its scheme.
  const bool defaultPort = address.port == 80 || address.port == 443;
  if (parts->port ? portNumber(*parts->port) != address.port : !defaultPort) return false;
  if (address.anyAddress()) return true;
  return parts->bracketed == address.ipv6() && text::equalsNoCase(parts->host, address.host);
}

bool isPublicPath(std::string_view method, std::string_view path) {
  if (changesSomething(method)) return false;
  return path == "/" || path.starts_with("/static/");
}

GuardVerdict guardRequest(const GuardRequest& request, const GuardState& state) {
  if (!hostAccepted(request.host, state.address)) return {421, "只接受发往控制台地址的请求"};
  if (!request.origin.empty() && !sameOrigin(request.origin, request.host))
    return {403, "只接受控制台自己页面的请求"};
  if (isPublicPath(request.method, request.path)) return {};
  if (state.banned) return {429, std::string(kBannedText)};
  if (request.method == "POST" && request.path == kLoginPath) return {};
  if (!state.hasSession) return {401, "请先登录"};
  if (changesSomething(request.method) &&
      (state.sessionCsrf.empty() || !equalInConstantTime(request.csrf, state.sessionCsrf)))
    return {403, "请求缺少有效的 CSRF 令牌，请重新载入页面"};
  return {};
}

std::vector<std::pair<std::string, std::string>> securityHeaders() {
  return {{"Content-Security-Policy",
           "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
           "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
          {"X-Frame-Options", "DENY"},
          {"X-Content-Type-Options", "nosniff"},
          {"Cache-Control", "no-store"},
          {"Referrer-Policy", "no-referrer"}};
}

std::string sessionCookie(std::string_view token, bool https) {
  std::string cookie =
      std::string(kSessionCookie) + "=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict";
  if (token.empty()) cookie += "; Max-Age=0";
  if (https) cookie += "; Secure";
  return cookie;
}

}  // namespace vidrella::console
