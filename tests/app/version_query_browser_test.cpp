// The version query against a real headless Chromium: the label shows the browser's own version document.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/browser_check.h"
#include "browser/cdp_browser_driver.h"
#include "headless_browser.h"
#include "json/json_document.h"
#include "temp_dir.h"

namespace vidrella::app {
namespace {

TEST(VersionQueryBrowser, TheLabelShowsTheBrowsersVersionDocument) {
  testing::TempDir profile;
  browser::CdpBrowserDriver driver(testing::headlessConfig());
  std::mutex mutex;
  std::vector<int> pages;
  ASSERT_TRUE(driver.initBrowser(testing::kChromium, [&](int page, int) {
    std::lock_guard lock(mutex);
    pages.push_back(page);
  }));
  int browserId = driver.launchBrowser("about:blank", {profile.path(), "1280,900", "1,1"});
  ASSERT_NE(browserId, 0);
  int page = 0;
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(pages.empty());
    page = pages.front();
  }
  JsonDocument parsed;
  std::string document = driver.getBrowserVersionInfo(page).value();
  ASSERT_TRUE(parsed.loadText(document)) << document;

  form::FormModel form({{"标签_版本", form::ControlKind::Label, "", {}, "版本"}});
  runVersionQuery(form, driver, "1.6");
  EXPECT_EQ(form.text("标签_版本"), "浏览器版本：" + parsed.getText("Browser") + "\r\nV8引擎版本：" +
                                        parsed.getText("V8-Version") + "\r\nUA：" +
                                        parsed.getText("User-Agent") + "\r\n协议版本：1.3\r\nwebkit版本：" +
                                        parsed.getText("WebKit-Version") + "\r\n软件版本：1.6");
}

}  // namespace
}  // namespace vidrella::app
