#pragma once
// Account browsers on a Selenium Grid: each start is a new WebDriver session with Chromium, reached over
// its DevTools endpoint (`se:cdp`); ending the browser deletes the session, and files for the page's
// file inputs travel to the session's node first.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "browser/browser_host.h"
#include "grid/grid_client.h"

namespace vidrella::grid {

// Why an attempt failed when the Grid granted no browser in time.
inline constexpr std::string_view kNoFreeGridBrowser = "网格没有空闲浏览器";
// How long a start waits for the Grid to grant a browser when no give-up limit bounds it.
inline constexpr std::chrono::seconds kDefaultGrantWait{120};

class GridBrowsers final : public browser::RemoteBrowsers {
 public:
  // `grant`: how long a start waits for the Grid to grant a session, in real time or in `clock`'s (the
  // run's clock, so that a time scale or virtual time shortens it).
  GridBrowsers(GridAddress address, std::chrono::milliseconds grant);
  GridBrowsers(GridAddress address, std::chrono::milliseconds grant, Clock& clock);

  std::unique_ptr<browser::BrowserHost> start(const std::vector<std::string>& switches, std::stop_token stop,
                                              std::string& error) override;
  std::optional<int> freeSlots() override;
  std::string printableAddress() const override;

  // The capabilities of a new session for a Chromium started with these switches.
  static nlohmann::json capabilities(const std::vector<std::string>& switches);

 private:
  std::optional<GridSession> requestSession(const std::vector<std::string>& switches, std::stop_token stop,
                                            GridFailure& failure, std::string& why);

  std::shared_ptr<GridClient> client_;
  std::string printable_;
  std::chrono::milliseconds grant_;
};

}  // namespace vidrella::grid
