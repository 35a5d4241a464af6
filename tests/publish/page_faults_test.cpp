// Pages that are not the add-video page ready for a file, with the scripted browser in virtual time: each
// is told as what it is (an HTTP error, the login page, a verification, a page without the quota), and
// only a page that did not load is loaded again, after growing pauses.

#include <functional>

#include "publish/page_diagnosis.h"
#include "publish_fixture.h"

namespace vidrella::publish::testing {
namespace {

using run::FailureReason;
using namespace std::chrono_literals;

// The hook in PageFaultsTest counts only navigations to exactly this address. The platform's
// second address for the same page, where the NotFound case ends, is not counted, which is why
// that case expects 0 reloads.
const std::string kAddVideo = std::string(kBase) + "/mpfe/v3/main/news/addvideo";
// Reads the selector from the default profile instead of repeating it, so the login-page case
// follows the profile when its selectors change. The list must not be empty, or front() has
// nothing to return.
std::string loginForm() {
  return PlatformProfile{}.loginForm.front();
}

struct PageCase {
  std::string name;
  std::function<void(browser::ScriptedBrowserDriver&)> page;  // scripted over a ready page
  FailureReason reason;
  std::string detail;
  int reloads;              // loads of the add-video page after the first
  bool ownAddress = false;  // the case scripts the page's address itself
};

// An answer that starts with "!" makes the scripted call fail with the rest as its error. The
// markup names neither a login form nor a verification, so without further scripting the page
// counts as an add-video page that lacks its quota.
void noQuota(browser::ScriptedBrowserDriver& driver) {
  driver.script("getElementText", "strong", {"!element not found"});
  driver.script("getPageHtml", {"<h1>服务器繁忙，请稍后再试</h1>"});
}

class PageFaultsTest : public PublishFixture {
 protected:
  PageFaultsTest() {
    scriptReadyPage();
    // A test that assigns alsoOnCall_ replaces this hook: reloadsAt_ then stays empty and
    // onReload_ is not called, so such a test has to check navigations in another way.
    alsoOnCall_ = [this](const browser::ScriptedBrowserDriver::Call& call) {
      if (call.operation == "navigate" && call.args.front() == kAddVideo) {
        // The time is recorded before onReload_ runs, so inside the callback reloadsAt_.size()
        // already includes the current load.
        reloadsAt_.push_back(clock_.now());
        if (onReload_) onReload_();
      }
    };
  }

  std::vector<Clock::TimePoint> reloadsAt_;
  std::function<void()> onReload_;
};

class PageFaultTable : public PageFaultsTest, public ::testing::WithParamInterface<PageCase> {};

// The constructor has scripted a ready page, and the case's own script then spoils part of it.
// Each case must fail at startUpload, before a file is handed over or anything is clicked, whether
// or not the page was reloaded first.
TEST_P(PageFaultTable, IsToldAsWhatItIsAndOnlyAPageThatDidNotLoadIsLoadedAgain) {
  const PageCase& c = GetParam();
  followAddresses_ = !c.ownAddress;
  c.page(driver_);
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_FALSE(outcome.published);
  EXPECT_EQ(run::reasonKey(outcome.reason), run::reasonKey(c.reason));
  EXPECT_EQ(outcome.step, "startUpload");
  EXPECT_EQ(outcome.detail, c.detail);
  EXPECT_EQ(reloadsAt_.size(), static_cast<std::size_t>(c.reloads));
  EXPECT_TRUE(driver_.callsOf("setUploadFile").empty());
  EXPECT_TRUE(driver_.callsOf("clickElement").empty()) << "nothing was clicked";
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageFaultTable,
    ::testing::Values(
        PageCase{"ServerError",
                 [](auto& d) {
                   noQuota(d);
                   d.script("getPageHttpStatus", {"500"});
                 },
                 FailureReason::ErrorPage, "HTTP 500 at " + kAddVideo, 3},
        PageCase{"TooManyRequests",
                 [](auto& d) {
                   noQuota(d);
                   // A 429 is retried like the 500 above, although it is a 4xx status; the 404
                   // below is not, since it leads to the other known address instead.
                   d.script("getPageHttpStatus", {"429"});
                 },
                 FailureReason::ErrorPage, "HTTP 429 at " + kAddVideo, 3},
        PageCase{"NotFound",
                 [](auto& d) {
                   noQuota(d);
                   d.script("getPageHttpStatus", {"404"});
                 },
                 // Not there at the first address, nor at today's: the page tells of the last one.
                 FailureReason::ErrorPage,
                 "HTTP 404 at " + std::string(kBase) + "/mpfe/v4/contentManagement/news/addvideo", 0},
        PageCase{"BrowserErrorPage",
                 [](auto& d) {
                   noQuota(d);
                   // Replaces the markup that noQuota has just scripted, so noQuota has to come
                   // first. The error code scripted next becomes the start of the expected detail.
                   d.script("getPageHtml", {R"(<body class="neterror"><div id="main-frame-error">)"});
                   d.script("getElementText", ".error-code", {"ERR_CONNECTION_REFUSED"});
                 },
                 FailureReason::ErrorPage, "ERR_CONNECTION_REFUSED at " + kAddVideo, 3},
        PageCase{"LoginPageAtTheAddVideoAddress",
                 [](auto& d) {
                   noQuota(d);
                   // An empty text is still a successful answer: the form is found, and that alone
                   // makes this the login page.
                   d.script("getElementText", loginForm(), {""});
                 },
                 FailureReason::NotLoggedIn, "login page at " + kAddVideo, 0},
        PageCase{"LoginPath",
                 [](auto& d) {
                   d.script("getPageUrl", {std::string(kBase) + "/passport/Login?next=addvideo"});
                   // The quota can be read and is not 0, yet the address wins: a page on a login
                   // path is told as the login page whatever it shows.
                   d.script("getElementText", "strong", {"5"});
                 },
                 FailureReason::NotLoggedIn,
                 "login page at " + std::string(kBase) + "/passport/Login?next=addvideo", 0, true},
        PageCase{"Verification",
                 [](auto& d) {
                   noQuota(d);
                   d.script("getElementText", "body", {"安全验证\n请拖动滑块完成拼图验证"});
                 },
                 FailureReason::VerificationRequired, "verification page at " + kAddVideo, 0},
        PageCase{"VerificationNamedOnlyInTheTitle",
                 [](auto& d) {
                   noQuota(d);
                   // The body is empty and the tag is in capitals, so the verification can be
                   // recognised only by a title search that ignores letter case.
                   d.script("getPageHtml",
                            {"<html><head><TITLE>安全验证</TITLE></head><body></body></html>"});
                 },
                 FailureReason::VerificationRequired, "verification page at " + kAddVideo, 0},
        PageCase{"AddVideoPageWithoutTheQuota", noQuota, FailureReason::PageNotAsExpected,
                 "no 'strong' (quota) on the add-video page", 0},
        PageCase{"QuotaZeroWithNickname", [](auto& d) { d.script("getElementText", "strong", {"0"}); },
                 FailureReason::QuotaUsedUp, "strong=0", 0},
        PageCase{"QuotaZeroWithoutNickname",
                 [](auto& d) {
                   // With a quota of 0 the nickname decides: shown, as in the case before, the
                   // quota is used up; empty, as here, the account is not logged in.
                   d.script("getElementText", "strong", {"0"});
                   d.script("getElementText", ".user-name", {""});
                 },
                 FailureReason::NotLoggedIn, "strong=0", 0}),
    [](const ::testing::TestParamInfo<PageCase>& param) { return param.param.name; });

// A page still loading may show a quota of 0 for a moment; only a 0 that is still there a moment later
// ends the account's turn.
TEST_F(PageFaultsTest, AQuotaOfZeroIsBelievedOnlyWhenItStaysOnceThePageSettled) {
  struct Case {
    std::vector<std::string> quota;  // the answers to the reads of "strong", the last repeating
    FailureReason reason;
    std::string detail;
  };
  // Collects the time of each quota read, so that both the number of reads and the wait before the
  // last one can be checked.
  std::vector<Clock::TimePoint> readsAt;
  alsoOnCall_ = [&](const browser::ScriptedBrowserDriver::Call& call) {
    if (call.operation == "getElementText" && call.args.front() == "strong") readsAt.push_back(clock_.now());
  };
  // In the second case the first two reads give 0 and the third gives " 3 ". The detail quotes
  // that answer untrimmed, hence the two spaces after "then", and the reason becomes NotReady,
  // which leaves the account's turn open.
  for (const Case& c :
       {Case{{"0"}, FailureReason::QuotaUsedUp, "strong=0"},
        Case{{"0", "0", " 3 "}, FailureReason::NotReady, "strong=0 while the page loaded, then  3 "},
        Case{{"0", "0", "!element not found: strong"},
             FailureReason::NotReady,
             "strong=0, then element not found: strong"}}) {
    SCOPED_TRACE(c.detail);
    // The cases share one fixture, so the times and the call log of the previous case must go
    // before the counts below mean anything.
    readsAt.clear();
    driver_.clearCalls();
    driver_.script("getElementText", "strong", c.quota);
    run::PublishOutcome outcome = publish(video("day1"));
    EXPECT_EQ(run::reasonKey(outcome.reason), run::reasonKey(c.reason));
    EXPECT_EQ(outcome.detail, c.detail);
    EXPECT_EQ(run::endsTheTurn(outcome.reason), c.reason == FailureReason::QuotaUsedUp);
    // An assertion rather than an expectation, because the next line indexes the third read.
    ASSERT_EQ(readsAt.size(), 3u) << "the upload's look, the diagnosis's and one more";
    EXPECT_EQ(readsAt[2] - readsAt[1], PageDiagnosis::kQuotaSettleTime);
    EXPECT_TRUE(driver_.callsOf("setUploadFile").empty());
  }
}

TEST_F(PageFaultsTest, AStopWhileTheQuotaSettlesEndsTheAttemptAtOnce) {
  driver_.script("getElementText", "strong", {"0"});
  int reads = 0;
  alsoOnCall_ = [&](const browser::ScriptedBrowserDriver::Call& call) {
    // The count rises only for reads of "strong", and the second is the diagnosis's. A stop
    // requested there falls before the settling wait, so the third read must not happen.
    if (call.operation == "getElementText" && call.args.front() == "strong" && ++reads == 2)
      stop_.request_stop();
  };
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_EQ(outcome.reason, FailureReason::Stopped);
  EXPECT_EQ(reads, 2);
}

TEST_F(PageFaultsTest, AFailedLoadIsTriedAgainAfterFiveFifteenAndFortyFiveSeconds) {
  noQuota(driver_);
  driver_.script("getPageHttpStatus", {"500"});
  // Taken before publish, because the launch's own waiting is part of the first interval checked
  // below.
  Clock::TimePoint began = clock_.now();
  publish(video("day1"));
  ASSERT_EQ(reloadsAt_.size(), 3u);
  // The first look comes after the launch's wait for the page marker (20 looks, half a second apart) and
  // the second before the upload.
  EXPECT_EQ(reloadsAt_[0] - began, 10s + 1s + 5s);
  EXPECT_EQ(reloadsAt_[1] - reloadsAt_[0], 15s);
  EXPECT_EQ(reloadsAt_[2] - reloadsAt_[1], 45s);
  // The cell still shows the announcement of the third pause after publish has returned: the three
  // reloads are spent and no fourth is announced.
  EXPECT_EQ(form_.cell(0, run::columns::kStatus),
            "页面载入失败（error page: HTTP 500 at " + kAddVideo + "），45秒后第3次重试");
}

TEST_F(PageFaultsTest, AServerErrorThatGoesAwayIsPublishedOnce) {
  noQuota(driver_);
  driver_.script("getPageHttpStatus", {"503"});
  // The first reload finds the server recovered, so the attempt goes on to publish without a
  // second pause.
  onReload_ = [this] {
    scriptReadyPage();
    driver_.script("getPageHttpStatus", {"200"});
  };
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_TRUE(outcome.published) << outcome.detail;
  EXPECT_EQ(reloadsAt_.size(), 1u);
  EXPECT_EQ(driver_.callsOf("setUploadFile").size(), 2u) << "the video and its cover, once";
}

TEST_F(PageFaultsTest, APageThatDidNotFinishLoadingIsLoadedAgain) {
  // The first publication leaves a browser open. Only a reused browser is navigated to the
  // add-video page at the start of its turn, which is the load that fails here.
  ASSERT_TRUE(publish(video("day1")).published);
  reloadsAt_.clear();
  // The reused browser is sent back to the add-video page, which does not finish loading the first time.
  driver_.script("waitPageLoaded", {"!timed out: load", "1"});
  noQuota(driver_);
  onReload_ = [this] {
    // Load 1 is the turn's own navigation and must stay broken; the page becomes ready at load 2,
    // the retry.
    if (reloadsAt_.size() == 2) scriptReadyPage();
  };
  run::PublishOutcome outcome = publish(video("day2"));
  EXPECT_TRUE(outcome.published) << outcome.detail;
  EXPECT_EQ(reloadsAt_.size(), 2u) << "the turn's own navigation and one more";
}

TEST_F(PageFaultsTest, AStopDuringThePauseEndsTheAttemptAtOnce) {
  noQuota(driver_);
  driver_.script("getPageHttpStatus", {"500"});
  alsoOnCall_ = [this](const browser::ScriptedBrowserDriver::Call& call) {
    // The stop arrives while the page is being diagnosed, so it is already pending when the pause
    // would begin.
    if (call.operation == "getPageHttpStatus") stop_.request_stop();
  };
  run::PublishOutcome outcome = publish(video("day1"));
  EXPECT_EQ(outcome.reason, FailureReason::Stopped);
  // This test has replaced the recording hook, so the driver's call log is searched instead of
  // reloadsAt_.
  for (const auto& call : driver_.callsOf("navigate")) EXPECT_NE(call.args.front(), kAddVideo);
}

TEST_F(PageFaultsTest, AVerificationInTheReusedBrowserIsNotNavigatedAway) {
  ASSERT_TRUE(publish(video("day1")).published);
  reloadsAt_.clear();
  followAddresses_ = false;
  // The query mentions addvideo, but the path is another page. The address must be told as a
  // verification, and navigating would take the puzzle away from the person who has to solve it.
  const std::string puzzle = std::string(kBase) + "/security/check?from=addvideo";
  driver_.script("getPageUrl", {puzzle});
  driver_.script("getElementText", "body", {"安全验证 请拖动滑块完成拼图验证"});
  run::PublishOutcome outcome = publish(video("day2"));
  EXPECT_EQ(outcome.reason, FailureReason::VerificationRequired);
  EXPECT_EQ(outcome.detail, "verification page at " + puzzle);
  EXPECT_TRUE(reloadsAt_.empty());
}

}  // namespace
}  // namespace vidrella::publish::testing
