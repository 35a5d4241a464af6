// A publication step by step with the scripted browser in virtual time: the order of the browser calls,
// their texts and waits, and each way an attempt fails.

#include <algorithm>
#include <filesystem>

#include "publish/category_catalog.h"
#include "publish_fixture.h"
#include "run/material_picker.h"

namespace vidrella::publish::testing {
namespace {

using run::FailureReason;

// Drives whole publications through the fixture's publish() against scripted browser replies, then
// judges the outcome, the recorded calls, the form and the account file. GoogleTest builds a new
// fixture for each test, so the clock starts at zero and no script leaks between tests. Within one
// test everything carries over: replies, virtual time and, through turn_, the open browser page.
// That is why tests that publish repeatedly script the page again and call clearCalls() before
// counting; clearCalls() leaves trace_ alone.
class PublishSessionTest : public PublishFixture {};

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(PublishSessionTest, FirstVideoOfATurnOpensTheAccountBrowserAndPublishesInOrder) {
  scriptReadyPage();
  CategoryCatalog catalog(form_);
  catalog.fillFirstLevel();
  std::string path = video("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四");
  run::PublishOutcome outcome = publish(path);
  EXPECT_TRUE(outcome.published) << outcome.step;

  std::string profile = dir_.file("huancun/tavro101");
  std::string cover = dir_.file("m/一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四.jpg");
  std::string title30 = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  std::vector<std::string> expected = {
      "isProfileInUse(" + profile + ")@0",
      "launchBrowser(" + std::string(kBase) + "/mpfe/v3/main/news/addvideo)@0",
      "listPagesOf(1)@0",
      "getPageHtml()@0",
      "showStatusText(上传载入中=6)@0",
      "waitPageLoaded()@0",
      "showStatusText(载入成功)@0",
      "getElementText(.user-name)@0",
      "getPageUrl()@1",
      "getPageHtml()@1",
      "getElementText(strong)@1",
      "showStatusText(开始上传)@1",
      // Several file inputs, and no later entry of the list on this page: the first file input.
      "getElementText(input[type=file])@1",
      "getElementText(input[type=file])@1",
      "getElementText(input.chunkUploader-input[type=file][name=video])@1",
      "setUploadFile(" + path + ")@1",
      "showStatusText(设置标题)@2",
      "setElementValue(.titleErrorInput)@2",
      "typeText(.titleErrorInput)@2",
      "clickElement(.upload-file.mp-upload)@2",
      "setUploadFile(" + cover + ")@3",
      "clickElement(.button.positive-button)@8",
      "showStatusText(写描述)@8",
      "typeText(.abstract-main-textarea)@8",
      "clickElement(div.select-list > ul > li)@9",
      "clickElement(div.select-list > ul > li)@11",
      "getElementText(.percent)@13.5",
      "showStatusText(当前进度：文件处理中...)@13.5",
      "getElementText(.percent)@13.5",  // still processing, but the publish button is there
      "getElementText(.positive-button.active)@13.5",
      "isPageAlive()@13.5",  // nothing is clicked on a page that is gone
      "showStatusText(开始发布)@13.5",
      "isPageAlive()@13.5",
      "clickElement(.positive-button.active)@13.5",
      "getPageUrl()@14.5",
      "showStatusText(已发表)@14.5",
      "reloadPage(0)@14.5",
      "navigate(" + std::string(kBase) + "/mpfe/v3/main/first/page)@14.5",
  };
  EXPECT_EQ(trace_, expected);

  auto typed = driver_.callsOf("typeText");
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].args, (std::vector<std::string>{".titleErrorInput", title30, "1", "3", "3", "1"}));
  EXPECT_EQ(typed[1].args[1],
            "为大家提供的" + run::videoTitle(path) +
                "是由本人原创制作，让大家看到更多的有趣视频，如果喜欢可以点击关注关注我们，有其他的"
                "疑问可以留言评论，我们看到都会进行回复");
  auto launch = driver_.callsOf("launchBrowser");
  EXPECT_EQ(launch[0].args, (std::vector<std::string>{std::string(kBase) + "/mpfe/v3/main/news/addvideo",
                                                      profile, "1280,758", "1,1"}));
  EXPECT_EQ(driver_.callsOf("setUploadFile")[1].args[1], "3") << "the cover goes to the third file input";
  EXPECT_EQ(form_.cell(0, run::columns::kNickname), "灰鹭");
  EXPECT_EQ(accountNickname(), "灰鹭");
}

TEST_F(PublishSessionTest, SecondVideoOfTheTurnReusesItsBrowserAndComesBackToTheAddVideoPage) {
  scriptReadyPage();
  ASSERT_TRUE(publish(video("day1")).published);
  // Forgets the first publication's calls; its launchBrowser would otherwise fail the check that
  // nothing is launched again.
  driver_.clearCalls();
  driver_.script("getElementText", ".user-name", {"新昵称"});
  ASSERT_TRUE(publish(video("day2")).published);
  std::vector<std::string> ops = operations();
  EXPECT_FALSE(contains(ops, "launchBrowser " + std::string(kBase) + "/mpfe/v3/main/news/addvideo"));
  // The first publication ended on the first page, so the session has to go back before it can
  // upload.
  EXPECT_TRUE(contains(ops, "navigate " + std::string(kBase) + "/mpfe/v3/main/news/addvideo"));
  EXPECT_EQ(accountNickname(), "新昵称");
}

TEST_F(PublishSessionTest, PageAlreadyOnTheAddVideoAddressIsNotReloaded) {
  scriptReadyPage();
  ASSERT_TRUE(publish(video("day1")).published);
  // The same page, as the platform may write it: a query, a fragment, a trailing slash, the host's case.
  for (std::string address : {"/mpfe/v3/main/news/addvideo", "/mpfe/v3/main/news/addvideo/?from=menu#top"}) {
    SCOPED_TRACE(address);
    driver_.clearCalls();
    // Overrides the first-page address left by the previous publication. The session then has no
    // reason to go back, and one navigate remains; a needless return would make it two.
    driver_.script("getPageUrl", {"http://127.0.0.1:8000" + address});
    ASSERT_TRUE(publish(video("day2")).published);
    EXPECT_TRUE(driver_.callsOf("navigate").size() == 1u) << "only the navigation to the first page";
  }
}

TEST_F(PublishSessionTest, BrowserOfAnotherAccountIsNeverUsed) {
  scriptReadyPage();
  driver_.raisePageCreated(50, 9);  // left open by another account's login setup
  ASSERT_TRUE(publish(video("day1")).published);
  // The session asks for the pages of the browser it launched, listPagesOf(1) in the first test's
  // trace, rather than taking whichever page was created. A single call on page 50 would mean one
  // account's video handled in another's browser.
  for (const auto& call : driver_.calls()) EXPECT_NE(call.page, 50) << call.operation;
}

TEST_F(PublishSessionTest, PageThatDoesNotAnswerTellsWhy) {
  scriptReadyPage();
  // A scripted reply that begins with "!" makes the call fail with the rest as its error text.
  // That text reaches the outcome's detail unchanged, and a quota that could not be read is
  // NotReady, not a logout.
  driver_.script("getElementText", "strong", {"!timed out: Runtime.callFunctionOn"});
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_EQ(outcome.reason, FailureReason::NotReady);
  EXPECT_EQ(outcome.detail, "timed out: Runtime.callFunctionOn");
}

TEST_F(PublishSessionTest, PageWithoutQuotaStopsBeforeTheFileIsHandedOver) {
  // None of the three counts as a quota: "abc3" is not read as 3. With the nickname empty as well,
  // the page is taken for a logged-out one.
  for (std::string quota : {"0", "", "abc3"}) {
    SCOPED_TRACE(quota);
    driver_.clearCalls();
    // Has to come before the two overrides below, because it scripts a quota of 3 and a nickname
    // itself.
    scriptReadyPage();
    driver_.script("getElementText", "strong", {quota});
    driver_.script("getElementText", ".user-name", {""});
    run::PublishOutcome outcome = publish(video("day1"));
    EXPECT_EQ(outcome.reason, FailureReason::NotLoggedIn);
    EXPECT_TRUE(driver_.callsOf("setUploadFile").empty());
    EXPECT_EQ(form_.cell(0, run::columns::kNickname), "自动获取") << "an empty nickname changes nothing";
  }
}

TEST_F(PublishSessionTest, QuotaZeroOfALoggedInAccountIsToldApartFromALogout) {
  scriptReadyPage();
  // The same "0" as in the logout test, but here scriptReadyPage() leaves a nickname on the page,
  // and that alone changes the reason. The detail gives the selector and the text found under it.
  driver_.script("getElementText", "strong", {"0"});
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_EQ(outcome.reason, FailureReason::QuotaUsedUp);
  EXPECT_EQ(outcome.step, "startUpload");
  EXPECT_EQ(outcome.detail, "strong=0");
}

TEST_F(PublishSessionTest, OutcomeCarriesStepTimesTitleAndCategory) {
  scriptReadyPage();
  CategoryCatalog catalog(form_);
  catalog.fillFirstLevel();
  run::PublishOutcome outcome = publish(video("day1"));
  ASSERT_TRUE(outcome.published);
  EXPECT_EQ(outcome.title, "day1");
  EXPECT_FALSE(outcome.category.empty());
  ASSERT_EQ(outcome.steps.size(), 8u);
  EXPECT_EQ(outcome.steps.front().step, "openEditor");
  EXPECT_EQ(outcome.steps.back().step, "submitPublication");
  long long total = 0;
  for (const auto& s : outcome.steps) total += s.milliseconds;
  // The steps' times are added up and held against all virtual time since the fixture began. The
  // sum may be smaller, since waits between steps belong to none, but a larger one would mean time
  // counted twice.
  EXPECT_LE(total,
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - Clock::TimePoint{}).count());

  run::PublishOutcome refused = publish(video("day2", false));
  EXPECT_EQ(refused.reason, FailureReason::CoverMissing);
  EXPECT_EQ(refused.steps.back().step, "enterCover") << "the steps end where the attempt did";
  // The category is chosen after the cover is entered, so an attempt that ends at the cover has
  // none to report.
  EXPECT_TRUE(refused.category.empty());
}

TEST_F(PublishSessionTest, MissingCoverEndsTheAttemptAfterThreeSeconds) {
  scriptReadyPage();
  run::PublishOutcome outcome = publish(video("day1", false));
  EXPECT_EQ(outcome.reason, FailureReason::CoverMissing);
  EXPECT_TRUE(driver_.callsOf("clickElement").empty());
  EXPECT_EQ(trace_.back(), "showStatusText(设置标题)@2") << "nothing after the cover step";
  EXPECT_EQ(clock_.now() - Clock::TimePoint{}, std::chrono::milliseconds(5000));
}

TEST_F(PublishSessionTest, NoBrowserIsAFailureAtOnceNotAWaitForever) {
  driver_.script("launchBrowser", {"!launch failed: no installed browser found"});
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_EQ(outcome.reason, FailureReason::NoPage);
  EXPECT_EQ(outcome.detail, "launch failed: no installed browser found");
  // No page is scripted because none is ever read; the launch error must end the attempt instead
  // of a wait for a page to appear.
  EXPECT_LT(clock_.now() - Clock::TimePoint{}, std::chrono::seconds(1));
}

// The account's file got a stray comma during the run (an operator's edit, a sync tool): its proxy is
// unknown, so a turn that must open the browser publishes nothing, and a turn that already has its
// browser (opened through the proxy) never writes the nickname over the file.
TEST_F(PublishSessionTest, AnAccountFileThatCannotBeReadIsNeverGoneOutPastNorWrittenOver) {
  const std::string broken =
      R"({"昵称":"练习号2","素材目录":"/m","缓存id":"101","代理":"http://10.0.0.1:8080",})";
  scriptReadyPage();
  dir_.write("data/list/101.json", broken);
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_FALSE(outcome.published);
  EXPECT_EQ(run::reasonKey(outcome.reason), "account_file_unreadable");
  EXPECT_EQ(outcome.detail.rfind("账号文件无法读取：", 0), 0u) << outcome.detail;
  EXPECT_TRUE(driver_.callsOf("launchBrowser").empty());
  EXPECT_TRUE(driver_.callsOf("setUploadFile").empty());
  EXPECT_EQ(dir_.read("data/list/101.json"), broken);

  dir_.write("data/list/101.json", R"({"昵称":"自动获取","素材目录":"/m","缓存id":"101"})");
  ASSERT_TRUE(publish(video("day2")).published);
  dir_.write("data/list/101.json", broken);
  publish(video("day3"));
  EXPECT_EQ(dir_.read("data/list/101.json"), broken);
}

// The first page as the platform may show it counts; after the last click the address is looked at
// once more.
TEST_F(PublishSessionTest, FirstPageIsReachedWhateverItsQueryFragmentSlashOrHostCase) {
  for (std::string address :
       {"http://127.0.0.1:8000/mpfe/v3/main/first/page?spm=1#/home",
        "http://127.0.0.1:8000/mpfe/v3/main/first/page/", "HTTP://127.0.0.1:8000/mpfe/v3/main/first/page"}) {
    SCOPED_TRACE(address);
    scriptReadyPage();
    // Read by the fixture when the publish button is clicked, so it has to be set before
    // publish().
    addressAfterPublish_ = address;
    run::PublishOutcome outcome = publish(video("day1"));
    EXPECT_TRUE(outcome.published) << run::reasonText(outcome.reason);
    EXPECT_FALSE(outcome.unconfirmed);
  }
}

TEST_F(PublishSessionTest, AConfirmationAfterTheLastClickCounts) {
  scriptReadyPage();
  addressAfterPublish_ = std::string(kBase) + "/mpfe/v3/main/news/addvideo";
  int clicks = 0;
  alsoOnCall_ = [&](const browser::ScriptedBrowserDriver::Call& call) {
    // The fixture's callback calls followAddress first and this one second. On click 21 the
    // first-page address therefore overwrites the add-video address just scripted; in the opposite
    // order it would be lost and the attempt would end unconfirmed.
    if (call.operation == "clickElement" && call.args[0] == ".positive-button.active" && ++clicks == 21)
      driver_.script("getPageUrl", {std::string(kBase) + "/mpfe/v3/main/first/page"});
  };
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_TRUE(outcome.published) << run::reasonText(outcome.reason);
  EXPECT_EQ(clicks, 21);
}

// A click without the platform's answer may have published the video: unconfirmed, never a plain
// failure; only a button that was never there is one.
TEST_F(PublishSessionTest, ClickedWithoutTheFirstPageIsUnconfirmedAfterTwentyOneClicks) {
  scriptReadyPage();
  const std::string addVideo = std::string(kBase) + "/mpfe/v3/main/news/addvideo?draft=7";
  // The page stays on the add-video address, so every click goes unanswered until the session
  // gives up clicking.
  addressAfterPublish_ = addVideo;
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_FALSE(outcome.published);
  EXPECT_TRUE(outcome.unconfirmed);
  EXPECT_EQ(outcome.reason, FailureReason::FirstPageNotReached);
  EXPECT_EQ(outcome.detail, addVideo) << "the address the page was left on";
  int clicks = 0, looks = 0;
  for (const auto& call : driver_.calls()) {
    clicks += call.operation == "clickElement" && call.args[0] == ".positive-button.active";
    // The click total is updated first, so looks at the address made before the first click, such
    // as the one ahead of the upload, are left out.
    looks += clicks > 0 && call.operation == "getPageUrl";
  }
  EXPECT_EQ(clicks, 21);
  EXPECT_EQ(looks, 21) << "the address is looked at after every click, the last one included";

  driver_.clearCalls();
  // The button is still found when its text is read, but each click on it fails. As no click got
  // through, nothing can have been published, and the result is a plain failure.
  driver_.script("clickElement", ".positive-button.active", {"!element not found: no match"});
  run::PublishOutcome noButton = publish(video("day2"));
  EXPECT_FALSE(noButton.unconfirmed);
  EXPECT_EQ(noButton.reason, FailureReason::ElementNotFound);
}

TEST_F(PublishSessionTest, APublicationThePlatformConfirmedStandsWhenTheGiveUpComesRightAfter) {
  scriptReadyPage();
  run::AccountTurn turn("101", 1, 60);
  alsoOnCall_ = [&](const browser::ScriptedBrowserDriver::Call& call) {
    // Moves the turn past its limit of 60 once the confirmation is shown, while the reload and the
    // return to the first page are still to come. A give-up noticed there must not undo the
    // result, or the same video might be published again.
    if (call.operation == "showStatusText" && call.args[0] == "已发表") turn.elapsedSeconds() = 61;
  };
  run::PublishOutcome outcome = publish(video("day1"), turn);
  EXPECT_TRUE(outcome.published) << run::reasonText(outcome.reason);
}

TEST_F(PublishSessionTest, NothingIsReadAsTheQuotaFromAPageThatIsNotThePlatformsAddVideoPage) {
  struct Case {
    std::string what;
    std::string address;
    std::string html;
    FailureReason reason;
    std::string detail;
  };
  const std::string addVideo = std::string(kBase) + "/mpfe/v3/main/news/addvideo";
  const std::string errorHtml = R"(<html><body class="neterror"><div id="main-frame-error">)";
  for (const Case& c : {
           Case{"platform down", addVideo, errorHtml, FailureReason::ErrorPage,
                "ERR_CONNECTION_REFUSED at " + addVideo},
           Case{"HTTP error", addVideo, errorHtml, FailureReason::ErrorPage, "HTTP ERROR 502 at " + addVideo},
           Case{"none of the platform's pages", "https://news.example/today?next=1", "<strong>5</strong>",
                FailureReason::PlatformMoved, "https://news.example/today?next=1"},
           Case{"the first page", std::string(kBase) + "/mpfe/v4/contentManagement/first/page",
                "<strong>5</strong>", FailureReason::WrongPage,
                std::string(kBase) + "/mpfe/v4/contentManagement/first/page"},
       }) {
    SCOPED_TRACE(c.what);
    driver_.clearCalls();
    scriptReadyPage();
    followAddresses_ = false;
    driver_.script("getPageUrl", {c.address});
    driver_.script("getPageHtml", {c.html});
    driver_.script("getElementText", "strong", {"127.0.0.1"});
    driver_.script("getElementText", ".error-code", {c.detail.substr(0, c.detail.find(" at "))});
    run::PublishOutcome outcome = publish(video("day1"));
    EXPECT_EQ(run::reasonKey(outcome.reason), run::reasonKey(c.reason));
    EXPECT_EQ(outcome.detail, c.detail);
    EXPECT_EQ(driver_.callsOf("setUploadFile").size(), 0u);
  }
}

TEST_F(PublishSessionTest, ANicknameIsNotTakenFromAPageThatIsNotTheAddVideoPage) {
  scriptReadyPage();
  ASSERT_TRUE(publish(video("day1")).published);
  ASSERT_EQ(accountNickname(), "灰鹭");
  // The reused browser does not get back to the add-video page: it shows another site's page.
  followAddresses_ = false;
  driver_.script("getPageUrl", {"https://news.example/today"});
  driver_.script("getElementText", ".user-name", {"别人"});
  EXPECT_EQ(publish(video("day2")).reason, FailureReason::PlatformMoved);
  EXPECT_EQ(accountNickname(), "灰鹭");
  EXPECT_EQ(form_.cell(0, run::columns::kNickname), "灰鹭");
}

TEST_F(PublishSessionTest, AVideoDeletedBeforeItsHandoverIsSaidToBeMissing) {
  scriptReadyPage();
  std::string path = video("day1");
  // The path was valid when the attempt began. The browser then reports just "element not found",
  // and the session has to notice that the file itself is gone and name it.
  std::filesystem::remove(std::filesystem::path(path));
  driver_.script("setUploadFile", {"!element not found: no such file"});
  run::PublishOutcome outcome = publish(path);
  EXPECT_EQ(run::reasonKey(outcome.reason), run::reasonKey(FailureReason::VideoMissing));
  EXPECT_EQ(outcome.detail, path);
}

TEST_F(PublishSessionTest, ABrowserThatWentAwayIsTheReasonNotWhatItsMissingPageSeemedToSay) {
  // Gone before the upload: the quota that could not be read is not the reason.
  scriptReadyPage();
  followAddresses_ = false;
  driver_.script("getPageUrl", {"!browser gone: the browser closed"});
  driver_.script("isPageAlive", {"0"});
  // Each half gets its own turn, because a turn keeps its page: sharing one would send the second
  // publication to the browser that has just gone.
  run::AccountTurn early("101", 1, 0);
  run::PublishOutcome before = publish(video("day1"), early);
  EXPECT_EQ(before.reason, FailureReason::BrowserGone);
  EXPECT_EQ(before.step, "startUpload");

  // Gone at the publish button: the click may have reached the platform.
  followAddresses_ = true;
  driver_.script("isPageAlive", {"1"});
  // The browser disappears at the click itself, so the next look at the address fails. Both halves
  // give BrowserGone, but this one is unconfirmed because a click was already made.
  alsoOnCall_ = [this](const browser::ScriptedBrowserDriver::Call& call) {
    if (call.operation != "clickElement" || call.args[0] != ".positive-button.active") return;
    driver_.script("getPageUrl", {"!browser gone: the browser closed"});
    driver_.script("isPageAlive", {"0"});
  };
  run::AccountTurn late("101", 1, 0);
  run::PublishOutcome after = publish(video("day2"), late);
  EXPECT_EQ(after.reason, FailureReason::BrowserGone);
  EXPECT_EQ(after.step, "submitPublication");
  EXPECT_TRUE(after.unconfirmed);
}

// The account's browser dies (killed, or its Grid stopped) while the upload stalls: every read of the page
// fails from then on, and a dead page shows no progress text.
class LostBrowserTest : public PublishSessionTest {
 protected:
  void loseTheBrowser() {
    followAddresses_ = false;
    const PlatformProfile profile;
    for (const std::string& selector :
         {profile.progress.front(), profile.uploadSuccessTip.front(), profile.publishButton.front()}) {
      driver_.script("getElementText", selector, {"!browser gone: the browser closed"});
    }
    driver_.script("clickElement", profile.publishButton.front(), {"!browser gone: the browser closed"});
    driver_.script("getPageUrl", {"!browser gone: the browser closed"});
    driver_.script("isPageAlive", {"0"});
  }
  int publishClicks() const {
    int clicks = 0;
    for (const auto& call : driver_.callsOf("clickElement"))
      clicks += call.args[0] == PlatformProfile{}.publishButton.front();
    return clicks;
  }
};

// Nothing reached the platform's publish button: a plain failure, and the video stays in use.
TEST_F(LostBrowserTest, ABrowserLostBeforeAnyClickReachedItIsAPlainFailure) {
  struct Case {
    std::string when;
    std::vector<std::string> progress;
    std::string operation, key;  // the call at which the browser goes
    int submittingNotes;
  };
  const PlatformProfile profile;
  const std::vector<std::string> stalled = {"50%"}, arrived = {"50%", profile.processingText};
  for (const Case& c :
       {Case{"while the upload stalls", stalled, "getElementText", profile.progress.front(), 0},
        Case{"after the upload, before the click", arrived, "getElementText", profile.publishButton.front(),
             0},
        Case{"as the publishing begins", arrived, "showStatusText", "开始发布", 1}}) {
    SCOPED_TRACE(c.when);
    driver_.clearCalls();
    submittingNotes_ = 0;
    followAddresses_ = true;
    scriptReadyPage();
    driver_.script("isPageAlive", {"1"});
    driver_.script("getElementText", profile.progress.front(), c.progress);
    driver_.script("getElementText", profile.uploadSuccessTip.front(), {""});
    driver_.script("getElementText", profile.publishButton.front(), {""});
    driver_.script("clickElement", profile.publishButton.front(), {"1"});
    int seen = 0;
    alsoOnCall_ = [&](const browser::ScriptedBrowserDriver::Call& call) {
      // The third look at the progress, or the first at the other points.
      if (call.operation == c.operation && !call.args.empty() && call.args[0] == c.key &&
          ++seen == (c.key == profile.progress.front() ? 3 : 1))
        loseTheBrowser();
    };
    run::AccountTurn turn("101", 1, 0);
    run::PublishOutcome outcome = publish(video("day1"), turn);
    alsoOnCall_ = nullptr;
    EXPECT_EQ(outcome.reason, FailureReason::BrowserGone) << run::reasonText(outcome.reason);
    EXPECT_FALSE(outcome.unconfirmed);
    EXPECT_FALSE(outcome.published);
    EXPECT_EQ(publishClicks(), 0);
    EXPECT_EQ(submittingNotes_, c.submittingNotes);
  }
}

// The first answer that the browser is gone ends the clicks; a click that got no answer from a page that
// still lives may have reached it, and the clicks go on.
TEST_F(LostBrowserTest, PublishClicksEndOnTheFirstAnswerThatTheBrowserIsGone) {
  struct Case {
    std::string secondClick;
    std::string alive;
    int clicks;
    FailureReason reason;
  };
  const std::string button = PlatformProfile{}.publishButton.front();
  for (const Case& c : {Case{"!browser gone: no answer", "0", 2, FailureReason::BrowserGone},
                        Case{"!timed out", "1", 21, FailureReason::FirstPageNotReached}}) {
    SCOPED_TRACE(c.secondClick);
    driver_.clearCalls();
    scriptReadyPage();
    driver_.script("isPageAlive", {"1"});
    addressAfterPublish_ = std::string(kBase) + "/mpfe/v3/main/news/addvideo";
    driver_.script("clickElement", button, {"1", c.secondClick});
    alsoOnCall_ = [&](const browser::ScriptedBrowserDriver::Call& call) {
      if (call.operation == "clickElement" && call.args[0] == button && publishClicks() == 2)
        driver_.script("isPageAlive", {c.alive});
    };
    run::AccountTurn turn("101", 1, 0);
    run::PublishOutcome outcome = publish(video("day1"), turn);
    alsoOnCall_ = nullptr;
    EXPECT_EQ(publishClicks(), c.clicks);
    EXPECT_TRUE(outcome.unconfirmed) << "the first click reached a live page";
    EXPECT_EQ(outcome.reason, c.reason) << run::reasonText(outcome.reason);
  }
}

TEST_F(PublishSessionTest, ProgressWithAPercentageKeepsFollowingUntilTheGiveUp) {
  scriptReadyPage();
  driver_.script("getElementText", ".percent", {"45%"});
  run::AccountTurn turn("101", 1, 60);
  int ticker = 0;
  turn.startTicker(clock_.every(std::chrono::seconds(1), [&] { ++turn.elapsedSeconds(), ++ticker; }));
  run::PublishOutcome outcome = publish(video("day1"), turn);
  EXPECT_EQ(outcome.reason, FailureReason::GivenUp);
  EXPECT_EQ(outcome.step, "followProgress");
  EXPECT_EQ(driver_.callsOf("closeBrowser").size(), 1u);
  EXPECT_EQ(turn.page(), 0) << "the next attempt opens the account's browser again";
  int ticks = ticker;
  clock_.waitFor(std::chrono::seconds(5), {});
  EXPECT_EQ(ticker, ticks) << "the ticker is stopped";
}

TEST_F(PublishSessionTest, ProgressEndsOnProcessingOnTheSuccessTipOrWhenThePercentageIsGone) {
  struct Case {
    std::vector<std::string> percents;
    std::string tip;
  };
  for (const Case& c :
       {Case{{"10%", "文件处理中..."}, ""}, Case{{"90%"}, "视频上传成功！"}, Case{{"50%", ""}, ""}}) {
    driver_.clearCalls();
    scriptReadyPage();
    driver_.script("getElementText", ".percent", c.percents);
    // Scripted even when empty: the driver finds selectors it was not told about, and the tip of
    // the second case would otherwise still stand in the third and end it early.
    driver_.script("getElementText", ".upload-tip.upload-success", {c.tip});
    EXPECT_TRUE(publish(video("day1")).published);
  }
}

// A platform that processes the arrived file for a while offers no publish button meanwhile: the
// clicks wait for it, and a wait beyond the give-up limit ends before anything was clicked.
TEST_F(PublishSessionTest, ClicksWaitWhileThePlatformProcessesTheFile) {
  scriptReadyPage();
  const std::string button = PlatformProfile{}.publishButton.front();
  driver_.script("getElementText", button,
                 {"!element not found", "!element not found", "!element not found", ""});
  run::PublishOutcome waited = publish(video("day1"));
  EXPECT_TRUE(waited.published) << waited.detail;
  std::size_t looks = 0;
  for (const auto& call : driver_.callsOf("getElementText")) looks += call.args.front() == button ? 1 : 0;
  EXPECT_EQ(looks, 4u) << "three looks without a button, two seconds apart, then the button";

  driver_.clearCalls();
  scriptReadyPage();
  driver_.script("getElementText", button, {"!element not found"});
  run::AccountTurn turn("101", 1, 60);
  turn.startTicker(clock_.every(std::chrono::seconds(1), [&] { ++turn.elapsedSeconds(); }));
  run::PublishOutcome gaveUp = publish(video("day2"), turn);
  EXPECT_EQ(gaveUp.reason, FailureReason::GivenUp);
  EXPECT_EQ(gaveUp.step, "followProgress");
  EXPECT_FALSE(gaveUp.unconfirmed);
  for (const auto& call : driver_.callsOf("clickElement")) EXPECT_NE(call.args.front(), button);
}

TEST(Description, PlaceholdersAreReplacedWithoutRegardToCase) {
  struct Case {
    std::string templateText, nickname, title, expected;
  };
  for (const Case& c : {Case{"{title} by {nick}", "abc", "day1", "day1 by abc"},
                        Case{"{Title} by {NICK}", "abc", "day1", "day1 by abc"},
                        Case{"no placeholders", "abc", "day1", "no placeholders"},
                        Case{"{nick}!", "x{title}", "day1", "xday1!"}}) {
    EXPECT_EQ(descriptionText(c.templateText, c.nickname, c.title), c.expected);
  }
}

TEST_F(PublishSessionTest, TitleIsShortenedOnlyBeyondThirtyCharacters) {
  struct Case {
    std::string title;
    bool shortened;
  };
  std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  // 31 characters but 81 bytes in UTF-8, while the 30 characters above take 90 bytes and are left
  // alone: the limit counts characters, not bytes.
  std::string mixed = "一二三四五六七八九十一二三四五六七八九十一二三四五abcdef";  // 25 + 6
  for (const Case& c : {Case{thirty, false}, Case{std::string(30, 'a'), false}, Case{mixed, true}}) {
    driver_.clearCalls();
    // Called directly on page 1 without opening a browser; typeText is the sign of shortening,
    // since a title that fits is not typed again.
    session_.enterTitle(1, "/v/" + c.title + ".mp4", {});
    EXPECT_EQ(driver_.callsOf("typeText").size(), c.shortened ? 1u : 0u) << c.title;
  }
}

TEST_F(PublishSessionTest, CategoryClicksFollowTheFirstLevelEntries) {
  CategoryCatalog catalog(form_);
  catalog.fillFirstLevel();
  // Picks a channel by its text and, when subPosition is above zero, an entry of its second level,
  // counted from 1. It returns the second argument of each click, which tells apart entries that
  // share one selector. followFirstLevel() has to run between the two selections, so that the
  // second is made in the list belonging to the chosen channel.
  auto choose = [&](std::string_view channel, int subPosition) {
    auto items = form_.comboItems(CategoryCatalog::kFirstLevelCombo);
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].text == channel)
        form_.setComboSelection(CategoryCatalog::kFirstLevelCombo, static_cast<int>(i));
    catalog.followFirstLevel();
    if (subPosition > 0) form_.setComboSelection(CategoryCatalog::kSecondLevelCombo, subPosition - 1);
    driver_.clearCalls();
    session_.chooseCategory(1, {});
    std::vector<std::string> matches;
    for (const auto& call : driver_.callsOf("clickElement")) matches.push_back(call.args[1]);
    return matches;
  };
  // Both levels are counted in one run: the profile's 26 first-level entries come first, so the
  // second entry below them is 26 + 2 = 28.
  EXPECT_EQ(choose("体育", 2), (std::vector<std::string>{"5", "28"}));
  for (const auto& channel : CategoryCatalog::firstLevel()) {
    // A channel without a second level must give one click, not a second one on some unrelated
    // entry; the first such channel stands for the others.
    if (!CategoryCatalog::secondLevelOf(channel.id).empty()) continue;
    EXPECT_EQ(choose(channel.name, 0).size(), 1u) << channel.name;
    break;
  }
}

}  // namespace
}  // namespace vidrella::publish::testing

namespace vidrella::publish::testing {
namespace {

const std::string kTodaysAddVideo = std::string(kBase) + "/mpfe/v4/contentManagement/news/addvideo";
const std::string kOldAddVideo = std::string(kBase) + "/mpfe/v3/main/news/addvideo";

class KnownAddressesSessionTest : public PublishFixture {
 protected:
  std::vector<std::string> navigations() const {
    std::vector<std::string> to;
    for (const auto& call : driver_.callsOf("navigate")) to.push_back(call.args.front());
    return to;
  }
};

// A platform that no longer answers the first address: today's is tried, and opened from then on.
TEST_F(KnownAddressesSessionTest, AnAddressThePlatformDoesNotAnswerGivesWayToTheNextAndStaysLeft) {
  scriptReadyPage();
  addressAfterPublish_ = std::string(kBase) + "/mpfe/v4/contentManagement/first/page";
  alsoOnCall_ = [this](const browser::ScriptedBrowserDriver::Call& call) {
    if (call.operation == "navigate" || call.operation == "launchBrowser")
      driver_.script("getPageHttpStatus", {call.args.front() == kOldAddVideo ? "404" : "200"});
  };
  ASSERT_TRUE(publish(video("day1")).published);
  driver_.clearCalls();
  run::PublishOutcome second = publish(video("day2"));
  ASSERT_TRUE(second.published) << run::reasonText(second.reason) << ": " << second.detail;
  EXPECT_EQ(navigations(), (std::vector<std::string>{kOldAddVideo, kTodaysAddVideo, addressAfterPublish_}))
      << "a first page at today's address confirms, and is where the page is sent after publishing";
  driver_.clearCalls();
  ASSERT_TRUE(publish(video("day3")).published);
  EXPECT_EQ(navigations(), (std::vector<std::string>{kTodaysAddVideo, addressAfterPublish_}));
}

// The login page, a verification or the browser's error page are no reason to try another address.
TEST_F(KnownAddressesSessionTest, ALoginPageAfterTheRedirectIsNotAnotherAddressToTry) {
  scriptReadyPage();
  ASSERT_TRUE(publish(video("day1")).published);
  driver_.clearCalls();
  followAddresses_ = false;
  driver_.script("getPageUrl", {std::string(kBase) + "/mpfe/v4/login?next=addvideo"});
  driver_.script("getElementText", "strong", {"!element not found"});
  run::PublishOutcome outcome = publish(video("day2"));
  EXPECT_EQ(outcome.reason, FailureReason::NotLoggedIn);
  EXPECT_EQ(navigations(), (std::vector<std::string>{kOldAddVideo}));
}

TEST_F(KnownAddressesSessionTest, TodaysNicknameElementNamesTheAccount) {
  scriptReadyPage();
  driver_.script("getElementText", ".user-name", {"!element not found"});
  driver_.script("getElementText", ".user-info .name", {"今日号"});
  ASSERT_TRUE(publish(video("day1")).published);
  EXPECT_EQ(accountNickname(), "今日号");
  EXPECT_EQ(form_.cell(0, run::columns::kNickname), "今日号");
}

}  // namespace
}  // namespace vidrella::publish::testing
