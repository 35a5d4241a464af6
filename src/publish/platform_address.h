#pragma once
// The creator platform's addresses. The paths are the platform's own; the scheme and host can be
// replaced (the practice platform, --platform-url) and are then used for every address the program
// opens or compares.

#include <optional>
#include <string>
#include <string_view>

namespace vidrella::publish {

inline constexpr std::string_view kRealPlatformBase = "https://mp.sohu.com";
inline constexpr std::string_view kAddVideoPath = "/mpfe/v3/main/news/addvideo";
inline constexpr std::string_view kFirstPagePath = "/mpfe/v3/main/first/page";

struct PlatformAddress {
  std::string base = std::string(kRealPlatformBase);  // scheme, host and optional port; no trailing "/"
  std::string addVideoPath = std::string(kAddVideoPath);
  std::string firstPagePath = std::string(kFirstPagePath);

  std::string addVideoPage() const { return base + addVideoPath; }
  std::string firstPage() const { return base + firstPagePath; }

  bool isAddVideoPage(std::string_view address) const;
  // The platform runs on this machine (127.0.0.1, localhost, [::1]): the practice platform.
  bool onLoopback() const;
  bool isFirstPage(std::string_view address) const;
};

// Whether two addresses show the same page: the same scheme and host (letter case ignored), the same
// port (a scheme's default port written or not), the same path (a trailing "/" ignored); query, fragment
// and user name do not count. An address without "scheme://" is never the same page as another.
bool samePage(std::string_view address, std::string_view page);

// The address's path ("/login/index" of "https://h/login/index?x=1"); "" without "scheme://".
std::string pagePath(std::string_view address);

// Checks an operator's platform address: scheme, host and optional port, nothing else; http only for
// loopback hosts (127.0.0.1, localhost, [::1]). The base without a trailing "/", or nullopt with the
// reason in `error`.
std::optional<std::string> parsePlatformBase(std::string_view url, std::string& error);

}  // namespace vidrella::publish
