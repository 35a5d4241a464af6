// Helper program of the browser tests: starts a headless browser, prints its process id and waits to be
// killed. The test kills this program and checks that the browser does not outlive it.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "browser/cdp_browser_driver.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  vidrella::browser::CdpDriverConfig config;
  config.headless = true;
  vidrella::browser::CdpBrowserDriver driver(config);
  if (!driver.initBrowser(argv[1], nullptr).value()) return 3;
  int browser = driver.launchBrowser("about:blank", {argv[2], "", ""}).value();
  if (browser == 0) return 4;
  std::printf("%ld\n", driver.browserProcessId(browser));
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
