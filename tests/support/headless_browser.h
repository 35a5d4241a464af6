#pragma once
// The browser the tests drive: Debian's Chromium, headless.

#include "browser/cdp_browser_driver.h"

namespace vidrella::testing {

inline constexpr const char* kChromium = "/usr/bin/chromium";

inline browser::CdpDriverConfig headlessConfig() {
  browser::CdpDriverConfig config;
  config.headless = true;
  config.extraArguments = {"--disable-gpu", "--disable-dev-shm-usage"};
  return config;
}

}  // namespace vidrella::testing
