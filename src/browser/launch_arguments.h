#pragma once
// The command lines the driver starts its browsers with: the quiet switches every automated browser
// gets, the account's profile, window and proxy address, and the driver's own choices (headless, the
// sandbox, extra switches). The start address always comes after "--", so it is never read as a switch.

#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_driver.h"

namespace vidrella::browser {

struct CdpDriverConfig;

class LaunchArguments {
 public:
  // `config` must outlive this.
  explicit LaunchArguments(const CdpDriverConfig& config) : config_(config) {}

  // A browser on this machine on `userDataDir` ("": none), opening `startUrl` ("": about:blank).
  std::vector<std::string> forThisMachine(std::string_view startUrl, const LaunchOptions& options,
                                          const std::string& userDataDir) const;
  // The Chromium switches of a browser elsewhere (a Grid session): headless always, no profile, no
  // window position and no start address.
  std::vector<std::string> forElsewhere(const LaunchOptions& options) const;
  // The short headless start on a profile of this machine that reads its login.
  std::vector<std::string> forLoginCopy(const std::string& userDataDir) const;

 private:
  const CdpDriverConfig& config_;
};

}  // namespace vidrella::browser
