#include "app/browser_probe.h"

#include <chrono>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "app/browser_check.h"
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
  // The error_code overload reports a failed removal in ec instead of throwing out of the
  // destructor.
  ~ThrowawayProfile() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string path() const { return files::fromFsPath(path_); }

 private:
  std::filesystem::path path_;
};

// The probe needs no network at all: no proxy (no account's, nor the machine's), and every host name
// left unresolved, so that what the browser asks for by itself at its start (update and time servers,
// Google's accounts) looks nothing up through the machine's resolver.
const char* const kNoNetworkSwitches[] = {"--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND"};

}  // namespace

std::string browserLaunchProblem(form::FormModel& model, const std::string& runDir) {
  browser::CdpDriverConfig config = browser::CdpDriverConfig::fromEnvironment();
  config.headless = true;
  config.extraArguments.insert(config.extraArguments.end(), std::begin(kNoNetworkSwitches),
                               std::end(kNoNetworkSwitches));
  browser::CdpBrowserDriver driver(config);
  driver.setWorkDirectory(runDir);
  if (std::string message = runBrowserCheck(model, driver); !message.empty()) return message;
  ThrowawayProfile profile;
  browser::LaunchOptions options;
  options.userDataDir = profile.path();
  auto launched = driver.launchBrowser("about:blank", options);
  driver.closeAllBrowsers();
  if (launched.ok()) return {};
  return std::string(kNoBrowserMessage) + "\n浏览器无法启动：" + driver.browserExecutable() + "（" +
         launched.reason() + "）";
}

}  // namespace vidrella::app
