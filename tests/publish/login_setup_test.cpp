// The login setup with the scripted browser in virtual time: the profile it opens, how it frees a
// profile in use, its wait for the page, and where the nickname goes.

#include <algorithm>
#include <filesystem>

#include "common/file_util.h"
#include "json/json_document.h"
#include "publish_fixture.h"

namespace vidrella::publish::testing {
namespace {

using namespace std::chrono_literals;

class LoginSetupTest : public PublishFixture {
 protected:
  OpenedBrowser open(const std::string& id) { return login_.openAccountBrowser(id, writer(id), {}); }
  NicknameWriter writer(const std::string& id) {
    return [this, id](std::string_view nickname) {
      form_.setCellOfRow(run::columns::kAccountId, id, run::columns::kNickname, nickname);
    };
  }
  std::string nickname(const std::string& id) const {
    return form_.cellOfRow(run::columns::kAccountId, id, run::columns::kNickname).value_or("?");
  }
  // The page shows the marker from `after` (virtual time since the call) on. Gives the time, since the
  // call, at which the setup showed the marker's position (-1 ms: never).
  std::chrono::milliseconds openWithMarkerAfter(std::chrono::milliseconds after) {
    const Clock::TimePoint began = clock_.now();
    auto since = [this, began] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - began);
    };
    std::chrono::milliseconds seen{-1};
    driver_.script("getPageHtml", {"<p>loading</p>"});
    alsoOnCall_ = [&](const browser::ScriptedBrowserDriver::Call& call) {
      if (call.operation == "getPageHtml" && since() >= after)
        driver_.script("getPageHtml", {"<p>请拖拽视频</p>"});
      if (call.operation == "showStatusText" && call.args[0] == "上传载入中=5") seen = since();
    };
    open("101");
    alsoOnCall_ = nullptr;
    return seen;
  }
  std::vector<std::string> statusTexts() const {
    std::vector<std::string> texts;
    for (const auto& call : driver_.callsOf("showStatusText")) texts.push_back(call.args[0]);
    return texts;
  }
};

TEST_F(LoginSetupTest, OpensTheAccountsOwnProfileWithTheScreenSize) {
  for (const auto& [id, folder] :
       {std::pair{std::string("101"), "tavro101"}, std::pair{std::string(""), "tavro100"}}) {
    // Forgets the launch of the previous round, so that each id can be expected to give exactly
    // one.
    driver_.clearCalls();
    open(id);
    auto launch = driver_.callsOf("launchBrowser");
    ASSERT_EQ(launch.size(), 1u);
    EXPECT_EQ(launch[0].args[1], dir_.file(std::string("huancun/") + folder));
    EXPECT_EQ(launch[0].args[2], "1280,758");
    EXPECT_EQ(launch[0].args[3], "1,1");
  }
  // The width is kept and the height is reduced by 42: 1080 - 42 = 1038.
  EXPECT_EQ(browserWindowSize({1920, 1080}), "1920,1038");
}

TEST_F(LoginSetupTest, ProfileInUseClosesOurBrowsersAndWaitsFourSecondsFirst) {
  // Scripted answers are used in order: the first look finds the profile in use and the second
  // finds it free.
  driver_.script("isProfileInUse", {"1", "0"});
  open("101");
  // The number after @ is the virtual time in seconds. The first look and the closing both happen
  // at 0, and the second look at 4 shows that the wait came between them.
  EXPECT_EQ(trace_[0], "isProfileInUse(" + dir_.file("huancun/tavro101") + ")@0");
  EXPECT_EQ(trace_[1], "closeAllBrowsers()@0");
  EXPECT_EQ(trace_[2], "isProfileInUse(" + dir_.file("huancun/tavro101") + ")@4");
  EXPECT_EQ(trace_[3].substr(0, 14), "launchBrowser(");
}

// The operator's own Chrome on the profile, or a process id reused after a restart: none of our
// browsers holds it, so closing ours never frees it. The launch is given up after the bound.
TEST_F(LoginSetupTest, ProfileHeldByAnotherProgramFailsAfterTheBound) {
  // Two different bounds show that the time until giving up follows the argument.
  for (auto bound : {kProfileReleaseBound, std::chrono::seconds(30)}) {
    driver_.clearCalls();
    // The last scripted answer keeps being given, so this single one holds the profile in use for
    // the whole wait.
    driver_.script("isProfileInUse", {"1"});
    Clock::TimePoint began = clock_.now();
    OpenedBrowser opened = login_.openAccountBrowser("101", {}, {}, false, bound);
    EXPECT_EQ(opened.browserId, 0);
    EXPECT_EQ(opened.failure, kProfileInUseElsewhere);
    // Time passes only in the virtual clock, which is why the wait can be compared for equality.
    EXPECT_EQ(clock_.now() - began, bound);
    EXPECT_TRUE(driver_.callsOf("launchBrowser").empty());
  }
}

TEST_F(LoginSetupTest, LoggedInAccountGetsItsNicknameInRowAndFileWithOtherMembersKept) {
  driver_.script("getElementText", ".user-name", {"灰鹭"});
  EXPECT_GE(openWithMarkerAfter(700ms), 700ms);
  EXPECT_EQ(driver_.callsOf("launchBrowser").size(), 1u);
  EXPECT_EQ(statusTexts(), (std::vector<std::string>{"上传载入中=-1", "上传载入中=5", "载入成功"}));
  // The page that shows the marker is let finish loading (its scripts) before it is read or used.
  auto at = [this](std::string_view operation) {
    auto it = std::find_if(trace_.rbegin(), trace_.rend(),
                           [&](const std::string& call) { return call.starts_with(operation); });
    return it == trace_.rend() ? -1 : static_cast<int>(trace_.rend() - it);
  };
  EXPECT_LT(at("getPageHtml("), at("waitPageLoaded("));
  EXPECT_LT(at("waitPageLoaded("), at("getElementText("));
  EXPECT_EQ(form_.cell(0, run::columns::kNickname), "灰鹭");
  JsonDocument file;
  ASSERT_TRUE(file.loadFile(dir_.file("data/list/101.json")));
  EXPECT_EQ(file.getText("昵称"), "灰鹭");
  EXPECT_EQ(file.getText("缓存id"), "101");
  EXPECT_EQ(file.getText("素材目录"), dir_.file("m"));
}

// The page is looked at as soon as the browser is there, then often at first and less often the longer
// it takes: a ready page is seen at once, and one that shows the marker late is seen soon after.
TEST_F(LoginSetupTest, TheMarkerIsSeenSoonAfterThePageShowsIt) {
  struct Case {
    std::chrono::milliseconds shows, seenBy;
  };
  for (auto [shows, seenBy] : {Case{0ms, 0ms}, Case{120ms, 170ms}, Case{700ms, 875ms}, Case{2600ms, 3100ms},
                               Case{9800ms, 10000ms}}) {
    driver_.clearCalls();
    std::chrono::milliseconds seen = openWithMarkerAfter(shows);
    EXPECT_GE(seen, shows) << "marker from " << shows.count() << " ms";
    EXPECT_LE(seen, seenBy) << "marker from " << shows.count() << " ms";
    EXPECT_EQ(statusTexts().back(), "载入成功");
  }
}

TEST_F(LoginSetupTest, AStopEndsTheWaitForThePageAtOnce) {
  int looks = 0;
  alsoOnCall_ = [&](const browser::ScriptedBrowserDriver::Call& call) {
    if (call.operation == "getPageHtml" && ++looks == 3) stop_.request_stop();
  };
  login_.openAccountBrowser("101", {}, stop_.get_token());
  EXPECT_EQ(looks, 3);
  EXPECT_LE(clock_.now() - Clock::TimePoint{}, 100ms);
  EXPECT_TRUE(driver_.callsOf("getElementText").empty()) << "no nickname is read";
  EXPECT_TRUE(statusTexts().empty());
}

TEST_F(LoginSetupTest, LoggedOutAccountWritesNothingAfterTwentyTries) {
  OpenedBrowser opened = open("101");
  std::vector<std::string> texts = statusTexts();
  ASSERT_EQ(texts.size(), 21u);
  EXPECT_EQ(texts[19], "上传载入中=-1");
  EXPECT_EQ(texts[20], "载入成功");
  EXPECT_EQ(clock_.now() - Clock::TimePoint{}, std::chrono::seconds(10));
  // Often at first, then every half second: a page that never comes is not asked many times.
  EXPECT_LE(driver_.callsOf("getPageHtml").size(), 40u);
  EXPECT_EQ(form_.cell(0, run::columns::kNickname), "自动获取");
  EXPECT_NE(opened.browserId, 0) << "the browser stays open for the operator to log in";
}

TEST_F(LoginSetupTest, NicknameNeverCreatesAnAccountFile) {
  driver_.script("getElementText", ".user-name", {"灰鹭"});
  open("555");
  EXPECT_FALSE(dir_.exists("data/list/555.json"));
}

// A file with a stray comma may still name a proxy: no browser is opened on the operator's own line,
// for a run, the health check or the login window (which also tells the operator), and the file stays.
TEST_F(LoginSetupTest, AnAccountFileThatCannotBeReadOpensNoBrowserAndStaysAsItIs) {
  const std::string bytes =
      R"({"昵称":"练习号2","素材目录":"/m","缓存id":"101","代理":"http://10.0.0.1:8080",})";
  dir_.write("data/list/101.json", bytes);
  driver_.script("getElementText", ".user-name", {"练习号2"});
  const std::string expected = "账号文件无法读取：" +
                               files::joinPath(files::joinPath("data", "list"), "101.json") +
                               ": 不是有效的 JSON";
  for (bool forLogin : {false, true}) {
    SCOPED_TRACE(forLogin ? "login window" : "run");
    OpenedBrowser opened = forLogin ? login_.openForLogin("101", {}, {}) : open("101");
    EXPECT_EQ(opened.browserId, 0);
    EXPECT_EQ(opened.failure, expected);
    EXPECT_TRUE(driver_.callsOf("launchBrowser").empty());
    EXPECT_EQ(dir_.read("data/list/101.json"), bytes);
  }
  EXPECT_EQ(tellings_, (std::vector<std::string>{expected}));
}

#ifndef _WIN32
TEST_F(LoginSetupTest, ProfileLockedByAnotherHostIsReportedOnceAndNotLaunched) {
  std::filesystem::create_directories(dir_.file("huancun/tavro101"));
  std::filesystem::create_symlink("another-host-4242", dir_.file("huancun/tavro101/SingletonLock"));
  driver_.script("isProfileInUse", {"1"});
  OpenedBrowser opened = open("101");
  EXPECT_EQ(opened.browserId, 0);
  EXPECT_TRUE(driver_.callsOf("launchBrowser").empty());
  ASSERT_EQ(tellings_.size(), 1u);
  EXPECT_NE(tellings_[0].find(dir_.file("huancun/tavro101/SingletonLock")), std::string::npos);
}
#endif

// A person logs in in the browser the setup opened logged out: nothing is read while the page is the login
// page (whatever it shows) or the browser's error page at the add-video address; once the platform's
// add-video page is there, its nickname is written as the setup writes it. A browser closed meanwhile ends
// the wait with nothing written.
TEST_F(LoginSetupTest, AwaitedLoginIsReadFromTheAddVideoPageOnly) {
  const std::string loginPage = std::string(kBase) + "/login?next=addvideo";
  const std::string addVideo = std::string(kBase) + "/mpfe/v3/main/news/addvideo";
  driver_.script("getElementText", ".user-name", {""});
  OpenedBrowser opened = open("101");
  ASSERT_GT(opened.browserId, 0);
  ASSERT_EQ(accountNickname(), "自动获取");
  driver_.script("getElementText", ".user-name", {"灰鹭"});
  int looks = 0;
  alsoOnCall_ = [&](const browser::ScriptedBrowserDriver::Call& call) {
    if (call.operation != "getPageUrl") return;
    ++looks;
    if (looks == 1) driver_.script("getPageUrl", {loginPage});
    if (looks == 2) {
      driver_.script("getPageUrl", {addVideo});
      driver_.script("getPageHtml", {"<body class=\"neterror\" id=\"main-frame-error\">"});
    }
    if (looks == 3) driver_.script("getPageHtml", {"<div>拖拽视频到此处</div>"});
  };
  const Clock::TimePoint began = clock_.now();
  EXPECT_EQ(login_.awaitLogin("101", opened, writer("101"), {}), "灰鹭");
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(clock_.now() - began, 2 * kLoginLookPause);
  EXPECT_EQ(nickname("101"), "灰鹭");
  EXPECT_EQ(accountNickname(), "灰鹭");

  alsoOnCall_ = nullptr;
  form_.setCellOfRow(run::columns::kAccountId, "101", run::columns::kNickname, "自动获取");
  OpenedBrowser again = open("101");
  form_.setCellOfRow(run::columns::kAccountId, "101", run::columns::kNickname, "自动获取");
  (void)driver_.closeBrowser(again.page);
  EXPECT_EQ(login_.awaitLogin("101", again, writer("101"), {}), "");
  EXPECT_EQ(nickname("101"), "自动获取");
}

}  // namespace
}  // namespace vidrella::publish::testing
