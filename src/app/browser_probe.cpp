#include "app/browser_probe.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "browser/browser_check.h"
#include "browser/cdp_browser_driver.h"
#include "common/file_util.h"

namespace vidrella::app {
namespace {

// A profile folder of its own under the system's temporary folder, removed again when done.
class ThrowawayProfile {
 public:
  ThrowawayProfile() {
    std::error_code ec;
    auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path(ec) / ("vidrella-browser-probe-" + std::to_string(tick));
    std::filesystem::create_directories(path_, ec);
  }
  ~ThrowawayProfile() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string path() const { return files::fromFsPath(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::string browserLaunchProblem(form::FormModel& model, const std::string& runDir) {
  browser::CdpDriverConfig config = browser::CdpDriverConfig::fromEnvironment();
  config.headless = true;
  browser::CdpBrowserDriver driver(config);
  driver.setWorkDirectory(runDir);
  if (std::string message = browser::runBrowserCheck(model, driver); !message.empty()) return message;
  ThrowawayProfile profile;
  browser::LaunchOptions options;
  options.userDataDir = profile.path();
  auto launched = driver.launchBrowser("about:blank", options);
  (void)driver.closeAllBrowsers();
  if (launched.ok()) return {};
  return std::string(browser::kNoBrowserMessage) + "\n浏览器无法启动：" + driver.browserExecutable() + "（" +
         launched.reason() + "）";
}

}  // namespace vidrella::app
