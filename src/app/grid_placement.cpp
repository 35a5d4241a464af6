/*
 * Reads the trimmed Grid address from the form and turns it into a refusal text or into the
 * driver's place to launch. Both entry points share one reader and one parser, so they agree on
 * which addresses are usable, and blanks alone count as no address.
 */
#include "app/grid_placement.h"

#include "common/text.h"
#include "grid/grid_browser_host.h"
#include "run/run_controller.h"
#include "run/run_controls.h"

namespace vidrella::app {

namespace {

std::string gridAddressOf(const form::FormModel& model) {
  return std::string(text::trimWhitespace(model.text(run::controls::kBrowserGrid)));
}

}  // namespace

std::string gridAddressRefusal(const form::FormModel& model) {
  std::string address = gridAddressOf(model);
  if (address.empty()) return {};
  std::string error;
  if (grid::GridAddress::parse(address, error)) return {};
  return "浏览器网格地址无法使用：" + error;
}

bool placeAccountBrowsers(const form::FormModel& model, browser::CdpBrowserDriver& driver,
                          const std::string& platformHost, std::string& error) {
  std::string address = gridAddressOf(model);
  if (address.empty()) {
    driver.useRemoteBrowsers(nullptr, {});
    return true;
  }
  std::optional<grid::GridAddress> grid = grid::GridAddress::parse(address, error);
  if (!grid) {
    error = "浏览器网格地址无法使用：" + error;
    return false;
  }
  // A give-up limit of 30 waits up to 30 seconds for a session; 0 or less takes the default wait.
  int giveUp = run::giveUpSecondsOf(model);
  std::chrono::milliseconds grant = giveUp > 0 ? std::chrono::seconds(giveUp) : grid::kDefaultGrantWait;
  driver.useRemoteBrowsers(std::make_shared<grid::GridBrowsers>(*grid, grant), {platformHost});
  return true;
}

}  // namespace vidrella::app
