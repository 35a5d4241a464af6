#include "publish/platform_address.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"
#include "common/this_machine.h"

namespace vidrella::publish {
namespace {

bool isLoopbackHost(std::string_view host) {
  return isThisMachine(host);
}

bool isHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// Since "/", "@", "?" and "#" are not host characters, this check is also what refuses a path,
// user name or query left in the operator's address.
bool validHost(std::string_view host) {
  if (host == "[::1]") return true;
  return !host.empty() && host.front() != '.' && host.front() != '-' &&
         std::all_of(host.begin(), host.end(), isHostCharacter);
}

bool validPort(std::string_view port) {
  // The limit of five digits is tested before the conversion, so std::stol cannot overflow.
  // "65536" passes here and fails the range below.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
  long value = std::stol(std::string(port));
  return value >= 1 && value <= 65535;
}

struct PageParts {
  std::string scheme;
  std::string host;
  std::string port;
  // A view into the address given to pageParts, unlike the other members, which are copies: that
  // address must outlive this struct.
  std::string_view path;
};

// For other schemes the port stays empty, so two such addresses without a port still compare as
// equal.
std::string defaultPort(std::string_view scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return {};
}

std::optional<PageParts> pageParts(std::string_view address) {
  std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
  PageParts parts;
  parts.scheme = text::asciiLower(address.substr(0, schemeEnd));
  std::string_view rest = address.substr(schemeEnd + 3);
  // The query and fragment go first, so that a "/" or "@" inside them is not taken for the start
  // of the path or the end of a user name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::size_t pathStart = rest.find('/');
  std::string_view authority = rest.substr(0, pathStart);
  parts.path = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  while (!parts.path.empty() && parts.path.back() == '/') parts.path.remove_suffix(1);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::size_t colon = authority.rfind(':');
  // A "]" after the last colon means the colon belongs to an IPv6 host: "[::1]" has no port, while
  // "[::1]:8080" has port 8080.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    parts.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  if (parts.port.empty()) parts.port = defaultPort(parts.scheme);
  parts.host = text::asciiLower(authority);
  return parts;
}

}  // namespace

std::string pagePath(std::string_view address) {
  std::optional<PageParts> parts = pageParts(address);
  return parts ? std::string(parts->path) : std::string();
}

bool samePage(std::string_view address, std::string_view page) {
  std::optional<PageParts> a = pageParts(address);
  std::optional<PageParts> b = pageParts(page);
  // Two addresses that both fail to parse are not equal. Paths are compared with their letter
  // case.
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
    error = "http:// is allowed only for this machine (127.x.x.x, localhost, [::1]): " + std::string(url);
    return std::nullopt;
  }
  return std::string(https ? "https://" : "http://") + text::asciiLower(host) +
         (port.empty() ? "" : ":" + std::string(port));
}

// Works on base as it stands, which may have been set without parsePlatformBase; a missing scheme
// is accepted.
bool PlatformAddress::onLoopback() const {
  std::string_view authority = base;
  if (std::size_t scheme = authority.find("://"); scheme != std::string_view::npos)
    authority.remove_prefix(scheme + 3);
  authority = authority.substr(0, authority.find('/'));
  std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos)
    authority = authority.substr(0, colon);
  return isLoopbackHost(authority);
}

}  // namespace vidrella::publish
