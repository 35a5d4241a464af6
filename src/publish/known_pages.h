#pragma once
// Which of the platform's pages a page shows: the add-video page, the first page and the login page by
// their known addresses (the login page also by its form or a "login" in its path), and a verification
// a person must solve by its text. A page that is none of them is somewhere the platform has not been
// known to send an account: it has moved its pages.

#include <stop_token>
#include <string>
#include <string_view>

#include "browser/browser_driver.h"
#include "publish/platform_address.h"
#include "publish/platform_profile.h"

namespace vidrella::publish {

// How a page that moved is named to the operator, followed by the address it landed on.
inline constexpr std::string_view kPlatformMovedText = "平台地址已变：";

class KnownPages {
 public:
  KnownPages(browser::BrowserDriver& driver, const PlatformAddress& platform, const PlatformProfile& profile)
      : driver_(driver), platform_(platform), profile_(profile) {}

  // A known login address, "login" in the page's path, or the profile's login form on the page.
  bool isLoginPage(int page, const std::string& address, std::stop_token stop);
  // The profile's verification text in the page's text or title.
  bool showsVerification(int page, std::stop_token stop);
  // None of the pages above.
  bool isElsewhere(int page, const std::string& address, std::stop_token stop);

 private:
  browser::BrowserDriver& driver_;
  const PlatformAddress& platform_;
  const PlatformProfile& profile_;
};

}  // namespace vidrella::publish
