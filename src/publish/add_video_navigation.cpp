#include "publish/add_video_navigation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "publish/known_pages.h"

namespace vidrella::publish {

using namespace std::chrono_literals;

bool AddVideoNavigation::open(int page, std::stop_token stop, std::string_view tried) {
  std::vector<std::string> addresses = platform_.addVideoPages();
  if (!tried.empty())
    std::erase_if(addresses, [tried](const std::string& address) { return samePage(address, tried); });
  bool loaded = true;
  for (const std::string& address : addresses) {
    driver_.navigate(page, address, stop);
    loaded = driver_.waitPageLoaded(page, stop);
    if (!loaded) clock_.waitFor(2s, stop);
    if (stop.stop_requested() || !worthAnotherAddress(page, stop)) break;
  }
  return loaded;
}

bool AddVideoNavigation::worthAnotherAddress(int page, std::stop_token stop) {
  browser::DriverResult<std::string> address = driver_.getPageUrl(page, stop);
  if (!address.ok()) return false;
  if (platform_.isAddVideoPage(address.value())) {
    int status = driver_.getPageHttpStatus(page, stop).value();
    if (status == 404 || status == 410) return true;
    platform_.noteAddVideoPage(address.value());
    return false;
  }
  return KnownPages(driver_, platform_, profile_).isElsewhere(page, address.value(), stop);
}

}  // namespace vidrella::publish
