// The health check with the scripted browser: it frees an account's profile without closing any other
// account's browser (a run's turn, another login).

#include "publish/health_check.h"

#include "publish_fixture.h"

namespace vidrella::publish::testing {
namespace {

class HealthCheckTest : public PublishFixture {
 protected:
  HealthCheck check_{{form_, driver_, login_, dir_.path()}};
};

TEST_F(HealthCheckTest, FreeingAProfileLeavesOtherAccountsBrowsersOpen) {
  int turnBrowser = driver_.launchBrowser("https://turn/", {dir_.file("huancun/tavro102"), "", ""});
  int turnPage = driver_.listPagesOf(turnBrowser).front();
  driver_.script("isProfileInUse", {"1", "0"});  // 101's profile is still held at first
  for (int atOnce : {1, 2}) {
    check_.checkAll(atOnce, {});
    EXPECT_TRUE(driver_.isPageAlive(turnPage)) << atOnce;
    EXPECT_TRUE(driver_.callsOf("closeAllBrowsers").empty()) << atOnce;
  }
  EXPECT_FALSE(driver_.callsOf("closeBrowsersOn").empty());
}

}  // namespace
}  // namespace vidrella::publish::testing
