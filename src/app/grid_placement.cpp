#include "app/grid_placement.h"

#include <cstdint>

#include "grid/grid_browser_host.h"
#include "run/run_settings.h"

namespace vidrella::app {

namespace {

// The wait for a Grid's browser ends at nine tenths of the give-up limit: the attempt has spent some of
// the limit before it asks (picking the video, the profile, the login), and a wait to the very end would
// leave the give-up check to end the attempt without saying that the Grid had no browser.
std::chrono::milliseconds grantWait(int giveUpSeconds) {
  if (giveUpSeconds <= 0) return grid::kDefaultGrantWait;
  return std::chrono::milliseconds(static_cast<std::int64_t>(giveUpSeconds) * 900);
}

}  // namespace

std::string gridAddressRefusal(const form::FormModel& model) {
  std::string address = run::runSettingsOf(model).browserGrid;
  if (address.empty()) return {};
  std::string error;
  if (grid::GridAddress::parse(address, error)) return {};
  return "浏览器网格地址无法使用：" + error;
}

bool placeAccountBrowsers(const form::FormModel& model, browser::CdpBrowserDriver& driver,
                          const std::string& platformHost, Clock& clock, std::string& error) {
  run::RunSettings settings = run::runSettingsOf(model);
  const std::string& address = settings.browserGrid;
  if (address.empty()) {
    driver.useRemoteBrowsers(nullptr, {});
    return true;
  }
  std::optional<grid::GridAddress> grid = grid::GridAddress::parse(address, error);
  if (!grid) {
    error = "浏览器网格地址无法使用：" + error;
    return false;
  }
  driver.useRemoteBrowsers(
      std::make_shared<grid::GridBrowsers>(*grid, grantWait(settings.giveUpLimit()), clock), {platformHost});
  return true;
}

}  // namespace vidrella::app
