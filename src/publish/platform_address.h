#pragma once
// The creator platform's addresses. The paths are the platform's own; the scheme and host can be
// replaced (the practice platform, --platform-url) and are then used for every address the program
// opens or compares. Each page may be known at several paths (the platform moves its pages): any of
// them counts as that page, and the one that worked last is the one opened next.

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidrella::publish {

inline constexpr std::string_view kRealPlatformBase = "https://mp.sohu.com";
// The pages' known paths, as the platform first served them and as it serves them today.
inline constexpr std::string_view kAddVideoPaths[] = {"/mpfe/v3/main/news/addvideo",
                                                      "/mpfe/v4/contentManagement/news/addvideo"};
inline constexpr std::string_view kFirstPagePaths[] = {"/mpfe/v3/main/first/page",
                                                       "/mpfe/v4/contentManagement/first/page"};
inline constexpr std::string_view kLoginPaths[] = {"/mpfe/v4/login"};

template <std::size_t N>
std::vector<std::string> pathList(const std::string_view (&paths)[N]) {
  return {std::begin(paths), std::end(paths)};
}

// Which of a page's known paths worked last; shared by every copy of one PlatformAddress, so that the
// login setup, the publications and the health check of a run all go on with it.
struct WorkingPaths {
  std::atomic<std::size_t> addVideo{0};
  std::atomic<std::size_t> firstPage{0};
};

struct PlatformAddress {
  std::string base = std::string(kRealPlatformBase);  // scheme, host and optional port; no trailing "/"
  std::vector<std::string> addVideoPaths = pathList(kAddVideoPaths);
  std::vector<std::string> firstPagePaths = pathList(kFirstPagePaths);
  std::vector<std::string> loginPaths = pathList(kLoginPaths);
  std::shared_ptr<WorkingPaths> working = std::make_shared<WorkingPaths>();

  // The page at the path that worked last (the first path until another one worked).
  std::string addVideoPage() const;
  std::string firstPage() const;
  // Every known address of the add-video page, the one that worked last first, then the others in order.
  std::vector<std::string> addVideoPages() const;

  bool isAddVideoPage(std::string_view address) const;
  bool isFirstPage(std::string_view address) const;
  bool isLoginPage(std::string_view address) const;
  // Remember the known path the address shows, so that the page is opened there next; other addresses
  // change nothing.
  void noteAddVideoPage(std::string_view address) const;
  void noteFirstPage(std::string_view address) const;
  // The platform runs on this machine (127.0.0.1, localhost, [::1]): the practice platform.
  bool onLoopback() const;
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
