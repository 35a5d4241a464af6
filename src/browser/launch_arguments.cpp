#include "browser/launch_arguments.h"

#include "browser/browser_process.h"
#include "browser/cdp_browser_driver.h"

namespace vidrella::browser {

namespace {

// "width,height" or "x,y" with plain decimal numbers; anything else is left out of the command line.
bool isNumberPair(std::string_view text) {
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == text.size()) return false;
  auto digits = [](std::string_view s) {
    if (s.front() == '-') s.remove_prefix(1);
    return !s.empty() && s.size() < 7 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(text.substr(0, comma)) && digits(text.substr(comma + 1));
}

// The proxy's switches: its address only (the credentials go over DevTools).
std::vector<std::string> proxySwitches(const ProxySetting& proxy) {
  if (proxy.server.empty()) return {};
  std::vector<std::string> switches = {"--proxy-server=" + proxy.server};
  if (proxy.includeLoopback) switches.push_back("--proxy-bypass-list=<-loopback>");
  return switches;
}

// Keeps an automated browser from doing anything it was not asked to: first-run pages, prompts,
// background traffic, updates, sync and translation offers.
const std::vector<std::string>& quietSwitches() {
  static const std::vector<std::string> switches = {
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-features=Translate,MediaRouter,OptimizationHints",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--disable-hang-monitor",
      "--disable-popup-blocking",
      "--disable-prompt-on-repost",
      "--no-service-autorun",
      "--metrics-recording-only",
      "--hide-crash-restore-bubble",
  };
  return switches;
}

}  // namespace

std::vector<std::string> LaunchArguments::forThisMachine(std::string_view startUrl,
                                                         const LaunchOptions& options,
                                                         const std::string& userDataDir) const {
  std::vector<std::string> arguments = quietSwitches();
  if (!userDataDir.empty()) arguments.push_back("--user-data-dir=" + userDataDir);
  if (isNumberPair(options.windowSize)) arguments.push_back("--window-size=" + options.windowSize);
  if (isNumberPair(options.windowPosition))
    arguments.push_back("--window-position=" + options.windowPosition);
  if (config_.headless) arguments.push_back("--headless");
  if (config_.noSandbox.value_or(runningAsAdministrator())) arguments.push_back("--no-sandbox");
  std::vector<std::string> proxy = proxySwitches(options.proxy);
  arguments.insert(arguments.end(), proxy.begin(), proxy.end());
  arguments.insert(arguments.end(), config_.extraArguments.begin(), config_.extraArguments.end());
  // After "--" the address can never be read as a switch.
  arguments.push_back("--");
  arguments.push_back(startUrl.empty() ? "about:blank" : std::string(startUrl));
  return arguments;
}

std::vector<std::string> LaunchArguments::forElsewhere(const LaunchOptions& options) const {
  std::vector<std::string> switches = quietSwitches();
  if (isNumberPair(options.windowSize)) switches.push_back("--window-size=" + options.windowSize);
  // Nobody sits at a Grid node, and many have no display: a window there only makes the browser exit.
  // So a browser elsewhere is headless whether or not this machine shows its browsers' windows.
  switches.push_back("--headless");
  std::vector<std::string> proxy = proxySwitches(options.proxy);
  switches.insert(switches.end(), proxy.begin(), proxy.end());
  switches.insert(switches.end(), config_.extraArguments.begin(), config_.extraArguments.end());
  return switches;
}

std::vector<std::string> LaunchArguments::forLoginCopy(const std::string& userDataDir) const {
  std::vector<std::string> arguments = quietSwitches();
  arguments.push_back("--user-data-dir=" + userDataDir);
  arguments.push_back("--headless");
  if (config_.noSandbox.value_or(runningAsAdministrator())) arguments.push_back("--no-sandbox");
  arguments.insert(arguments.end(), {"--", "about:blank"});
  return arguments;
}

}  // namespace vidrella::browser
