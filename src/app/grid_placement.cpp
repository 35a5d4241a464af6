#include "app/grid_placement.h"

#include "grid/grid_browser_host.h"
#include "run/run_settings.h"

namespace vidrella::app {

std::string gridAddressRefusal(const form::FormModel& model) {
  std::string address = run::runSettingsOf(model).browserGrid;
  if (address.empty()) return {};
  std::string error;
  if (grid::GridAddress::parse(address, error)) return {};
  return "浏览器网格地址无法使用：" + error;
}

bool placeAccountBrowsers(const form::FormModel& model, browser::CdpBrowserDriver& driver,
                          const std::string& platformHost, std::string& error) {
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
  int giveUp = settings.giveUpLimit();
  std::chrono::milliseconds grant = giveUp > 0 ? std::chrono::seconds(giveUp) : grid::kDefaultGrantWait;
  driver.useRemoteBrowsers(std::make_shared<grid::GridBrowsers>(*grid, grant), {platformHost});
  return true;
}

}  // namespace vidrella::app
