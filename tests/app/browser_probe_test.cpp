// The throw-away browser that tries the chosen browser before a headless run, seen through a stand-in
// browser that writes down its command line and exits.

#include "app/browser_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/browser_check.h"
#include "browser/cdp_browser_driver.h"
#include "headless_browser.h"
#include "program_runner.h"
#include "temp_dir.h"

namespace vidrella::app {
namespace {

using testing::TempDir;

// A "browser" that writes its arguments, one a line, beside itself and fails to start.
class RecordingBrowser {
 public:
  RecordingBrowser() {
    path_ = dir_.write("browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 1\n");
    ::chmod(path_.c_str(), 0755);
  }
  const std::string& path() const { return path_; }
  const TempDir& dir() const { return dir_; }
  // The arguments of the last start.
  std::vector<std::string> arguments() const {
    std::vector<std::string> lines;
    const std::string text = testing::readText(path_ + ".args");
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

 private:
  TempDir dir_;
  std::string path_;
};

bool has(const std::vector<std::string>& arguments, const std::string& argument) {
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

// What belongs to one account's browser and not to every browser: its profile, window and proxy.
bool isTheAccountsOwn(const std::string& argument) {
  for (const char* own : {"--user-data-dir=", "--window-size=", "--window-position=", "--proxy-server=",
                          "--proxy-bypass-list=", "--remote-debugging-"})
    if (argument.rfind(own, 0) == 0) return true;
  return false;
}

TEST(BrowserProbeTest, TheProbeStartsWithTheAccountBrowsersSwitchesAndWithoutAnyNetwork) {
  RecordingBrowser stand_in;
  browser::CdpDriverConfig config;
  config.headless = true;
  browser::CdpBrowserDriver driver(config);
  ASSERT_TRUE(driver.initBrowser(stand_in.path(), nullptr));
  browser::LaunchOptions account{stand_in.dir().file("tavro101"), "800,600", "1,1", false,
                                 browser::ProxySetting{"http://127.0.0.1:3128", "", "", true}};
  EXPECT_FALSE(driver.launchBrowser("http://127.0.0.1:9/addvideo", account).ok());
  const std::vector<std::string> accountArguments = stand_in.arguments();
  ASSERT_TRUE(has(accountArguments, "--disable-background-networking"));
  ASSERT_TRUE(has(accountArguments, "--disable-component-update"));

  form::FormModel model;
  model.setText(app::kBrowserPathEdit, stand_in.path());
  EXPECT_NE(browserLaunchProblem(model, stand_in.dir().path()), "");
  const std::vector<std::string> probe = stand_in.arguments();
  ASSERT_GE(probe.size(), 2u);
  for (const std::string& argument : accountArguments) {
    if (argument == "--") break;
    if (!isTheAccountsOwn(argument)) EXPECT_TRUE(has(probe, argument)) << argument;
  }
  // No account's proxy, nor the machine's; no name looked up; nothing but an empty page.
  EXPECT_TRUE(has(probe, "--no-proxy-server"));
  EXPECT_TRUE(has(probe, "--host-resolver-rules=MAP * ~NOTFOUND"));
  EXPECT_TRUE(std::none_of(probe.begin(), probe.end(),
                           [](const std::string& a) { return a.rfind("--proxy-server=", 0) == 0; }));
  EXPECT_EQ(probe[probe.size() - 2], "--");
  EXPECT_EQ(probe.back(), "about:blank");
}

// Without any network the browser still starts: the probe passes for a browser that works.
TEST(BrowserProbeTest, ARealBrowserPassesTheProbe) {
  TempDir dir;
  form::FormModel model;
  model.setText(app::kBrowserPathEdit, testing::kChromium);
  EXPECT_EQ(browserLaunchProblem(model, dir.path()), "");
}

}  // namespace
}  // namespace vidrella::app
