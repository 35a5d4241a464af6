// The health check with the scripted browser: it frees an account's profile without closing any other
// account's browser (a run's turn, another login).

#include "publish/health_check.h"

#include <nlohmann/json.hpp>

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

// A busy platform answers the add-video address with an error page of its own: no nickname on it, and
// no word of the login either.
TEST_F(HealthCheckTest, APlatformErrorPageIsNotALostLogin) {
  HealthCheck check({form_, driver_, login_, dir_.path(), {}, PlatformAddress{kBase}});
  driver_.script("getElementText", ".user-name", {""});
  driver_.script("getElementText", "strong", {"!element not found"});
  driver_.script("getPageUrl", {std::string(kBase) + "/mpfe/v3/main/news/addvideo"});
  driver_.script("getPageHttpStatus", {"500"});
  AccountHealth busy = check.check("101", dir_.file("m"), {});
  EXPECT_EQ(healthText(busy), "平台页面未能打开") << busy.otherPage;
  driver_.script("getPageHttpStatus", {"200"});
  AccountHealth loggedOut = check.check("101", dir_.file("m"), {});
  EXPECT_EQ(healthText(loggedOut), "未登录") << loggedOut.otherPage << loggedOut.failure;
}

// An account file with a stray comma: its proxy is unknown, so its browser is not opened to look.
TEST_F(HealthCheckTest, AnAccountFileThatCannotBeReadOpensNoBrowser) {
  dir_.write("data/list/101.json", R"({"缓存id":"101","代理":"http://10.0.0.1:8080",})");
  AccountHealth health = check_.check("101", dir_.file("m"), {});
  EXPECT_EQ(healthText(health), "浏览器未能打开");
  EXPECT_EQ(health.failure.rfind("账号文件无法读取：", 0), 0u) << health.failure;
  EXPECT_TRUE(driver_.callsOf("launchBrowser").empty());
}

}  // namespace
}  // namespace vidrella::publish::testing

namespace vidrella::publish::testing {
namespace {

class HealthCheckPagesTest : public PublishFixture {
 protected:
  HealthCheck check_{{form_, driver_, login_, dir_.path(), {}, PlatformAddress{kBase}}};
};

TEST_F(HealthCheckPagesTest, APageThatMovedIsNamedWithTheAddressItLandedOn) {
  followAddresses_ = false;
  driver_.script("getPageUrl", {"http://127.0.0.1:8000/news/home"});
  AccountHealth health = check_.check("101", dir_.file("m"), {});
  EXPECT_EQ(healthText(health), "平台地址已变：http://127.0.0.1:8000/news/home");
  EXPECT_FALSE(health.canPublish());
  std::string table = healthTable({health});
  EXPECT_NE(table.find("平台地址已变：http://127.0.0.1:8000/news/home"), std::string::npos) << table;
}

// Which entry of each list matched, so that a page that has moved its elements shows before a run.
TEST_F(HealthCheckPagesTest, TellsWhichEntryOfEachSelectorListMatched) {
  scriptReadyPage();
  driver_.script("getElementText", ".user-name", {"!element not found"});
  driver_.script("getElementText", ".user-info .name", {"今日号"});
  driver_.script("getElementText", ".positive-button.active", {"!element not found"});
  AccountHealth health = check_.check("101", dir_.file("m"), {});
  EXPECT_EQ(health.nickname, "今日号");
  auto entryOf = [&health](std::string_view key) {
    for (const auto& [name, entry] : health.selectors)
      if (name == key) return static_cast<int>(entry);
    return -1;
  };
  EXPECT_EQ(entryOf("nickname"), 2);
  EXPECT_EQ(entryOf("quota"), 1);
  EXPECT_EQ(entryOf("videoInput"), 1);
  EXPECT_EQ(entryOf("publishButton"), 0) << "neither entry is on the page";
  EXPECT_EQ(health.selectors.size(), selectorLists(PlatformProfile{}).size());
  std::string table = healthTable({health});
  EXPECT_NE(table.find("nickname=2 quota=1"), std::string::npos) << table;
  EXPECT_NE(table.find("publishButton=-"), std::string::npos) << table;
  nlohmann::json json = nlohmann::json::parse(healthJson({health}, "t"));
  EXPECT_EQ(json["accounts"][0]["selectors"]["nickname"], 2);
  EXPECT_EQ(json["accounts"][0]["selectors"]["publishButton"], 0);
}

}  // namespace
}  // namespace vidrella::publish::testing
