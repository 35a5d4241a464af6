#include "publish/platform_address.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"
#include "common/web_address.h"

namespace vidrella::publish {
namespace {

bool isHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// The operator's platform host: a name or an IPv4 address, or [::1].
bool validHost(const WebAddress& parts) {
  if (parts.bracketed) return parts.host == "::1";
  const std::string& host = parts.host;
  return !host.empty() && host.front() != '.' && host.front() != '-' &&
         std::all_of(host.begin(), host.end(), isHostCharacter);
}

struct PageParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
};

std::optional<PageParts> pageParts(std::string_view address) {
  std::optional<WebAddress> parts = WebAddress::parse(address);
  if (!parts || parts->scheme.empty() || parts->hostFault != HostFault::None) return std::nullopt;
  std::string_view path = parts->path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string port = parts->port.value_or("");
  if (port.empty() && defaultPort(parts->scheme) != 0) port = std::to_string(defaultPort(parts->scheme));
  return PageParts{parts->scheme, text::asciiLower(parts->host), std::move(port), std::string(path)};
}

}  // namespace

std::string pagePath(std::string_view address) {
  std::optional<PageParts> parts = pageParts(address);
  return parts ? std::string(parts->path) : std::string();
}

bool samePage(std::string_view address, std::string_view page) {
  std::optional<PageParts> a = pageParts(address);
  std::optional<PageParts> b = pageParts(page);
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port && a->path == b->path;
}

namespace {

// The position of the path in `paths` whose page the address shows, nullopt for none.
std::optional<std::size_t> knownAt(std::string_view base, const std::vector<std::string>& paths,
                                   std::string_view address) {
  for (std::size_t at = 0; at < paths.size(); ++at)
    if (samePage(address, std::string(base) + paths[at])) return at;
  return std::nullopt;
}

std::string pageAt(std::string_view base, const std::vector<std::string>& paths, std::size_t at) {
  if (paths.empty()) return std::string(base);
  return std::string(base) + paths[at < paths.size() ? at : 0];
}

}  // namespace

std::string PlatformAddress::addVideoPage() const {
  return pageAt(base, addVideoPaths, working->addVideo.load());
}

std::string PlatformAddress::firstPage() const {
  return pageAt(base, firstPagePaths, working->firstPage.load());
}

std::vector<std::string> PlatformAddress::addVideoPages() const {
  std::vector<std::string> pages = {addVideoPage()};
  for (const std::string& path : addVideoPaths)
    if (base + path != pages.front()) pages.push_back(base + path);
  return pages;
}

bool PlatformAddress::isAddVideoPage(std::string_view address) const {
  return knownAt(base, addVideoPaths, address).has_value();
}

bool PlatformAddress::isFirstPage(std::string_view address) const {
  return knownAt(base, firstPagePaths, address).has_value();
}

bool PlatformAddress::isLoginPage(std::string_view address) const {
  return knownAt(base, loginPaths, address).has_value();
}

void PlatformAddress::noteAddVideoPage(std::string_view address) const {
  if (std::optional<std::size_t> at = knownAt(base, addVideoPaths, address)) working->addVideo = *at;
}

void PlatformAddress::noteFirstPage(std::string_view address) const {
  if (std::optional<std::size_t> at = knownAt(base, firstPagePaths, address)) working->firstPage = *at;
}

std::optional<std::string> parsePlatformBase(std::string_view url, std::string& error) {
  std::optional<WebAddress> parts = WebAddress::parse(url);
  const bool https = parts && parts->scheme == "https";
  const bool http = parts && parts->scheme == "http";
  if (!https && !http) {
    error = "the platform address must begin with https:// (or http:// on 127.0.0.1): " + std::string(url);
    return std::nullopt;
  }
  const bool onlySlashes = parts->path.find_first_not_of('/') == std::string::npos;
  const bool endsAfterPort = onlySlashes && !parts->query && !parts->fragment;
  if (parts->port && parts->port->find(':') == std::string::npos &&
      (!portNumber(*parts->port) || !endsAfterPort)) {
    error = "the platform address has no valid port: " + std::string(url);
    return std::nullopt;
  }
  if (parts->hostFault != HostFault::None || parts->user || !endsAfterPort ||
      (parts->port && !portNumber(*parts->port)) || !validHost(*parts)) {
    error = "the platform address must be scheme, host and optional port only: " + std::string(url);
    return std::nullopt;
  }
  if (http && !parts->onThisMachine()) {
    error = "http:// is allowed only for this machine (127.x.x.x, localhost, [::1]): " + std::string(url);
    return std::nullopt;
  }
  return parts->scheme + "://" + text::asciiLower(parts->authority());
}

bool PlatformAddress::onLoopback() const {
  std::optional<WebAddress> parts = WebAddress::parse(base);
  return parts && parts->onThisMachine();
}

}  // namespace vidrella::publish
