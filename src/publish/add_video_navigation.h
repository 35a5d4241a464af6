#pragma once
// Sends an account's page to the platform's add-video page. The page is known at several addresses:
// the one that worked last is tried first; when the page lands where the platform does not answer
// (HTTP 404 or 410 at the address) or on none of its known pages, the next known address is tried, in
// the profile's order. A redirect from one known address to another is followed and counts as the page.

#include <stop_token>
#include <string_view>

#include "browser/browser_driver.h"
#include "common/clock.h"
#include "publish/platform_address.h"
#include "publish/platform_profile.h"

namespace vidrella::publish {

class AddVideoNavigation {
 public:
  AddVideoNavigation(browser::BrowserDriver& driver, const PlatformAddress& platform,
                     const PlatformProfile& profile, Clock& clock)
      : driver_(driver), platform_(platform), profile_(profile), clock_(clock) {}

  // Sends the page there, passing over `tried` (an address the page was already sent to); after a load
  // that did not finish in time it waits 2 s more. Gives whether the last load finished in time.
  bool open(int page, std::stop_token stop, std::string_view tried = {});

  // Whether the page, sent to the add-video page, is where another known address may do better. A
  // known add-video address it shows is remembered as the one that worked.
  bool worthAnotherAddress(int page, std::stop_token stop);

 private:
  browser::BrowserDriver& driver_;
  const PlatformAddress& platform_;
  const PlatformProfile& profile_;
  Clock& clock_;
};

}  // namespace vidrella::publish
