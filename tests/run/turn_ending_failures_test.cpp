// Failures after which no attempt of the account's turn can succeed (a lost login, a verification for a
// person, a used-up quota): the turn ends at once with the reason as the account's status, the next
// account goes on, and a verification's browser is left open for the person until the account's next
// turn takes it up.

#include "run_fixture.h"

namespace vidrella::run::testing {
namespace {

namespace ctl = controls;

class TurnEndingFailuresTest : public RunFixture {
 protected:
  // Each publication opens (or keeps) a browser for the turn; 101's fail with `reason`, 102's succeed.
  void failFirstAccountWith(FailureReason reason) {
    publisher_.behaviour = [this, reason](Attempt& attempt) {
      if (attempt.turn.page() == 0) {
        int browser = driver_.launchBrowser("about:blank", {}).value();
        attempt.turn.useBrowser(browser, driver_.listPagesOf(browser).front());
      }
      pagesSeen_.push_back(attempt.turn.page());
      if (attempt.turn.cacheId() != "101") return PublishOutcome::success();
      return PublishOutcome::failure(reason, "startUpload", "page at /mpfe/v3/main/news/addvideo");
    };
  }

  std::vector<int> closedPages() const {
    std::vector<int> pages;
    for (const auto& call : driver_.callsOf("closeBrowser")) pages.push_back(call.page);
    return pages;
  }

  std::vector<int> pagesSeen_;  // the turn's page at each publication
};

TEST_F(TurnEndingFailuresTest, EndTheTurnAtOnceWithTheReasonAsStatusAndTheNextAccountGoesOn) {
  struct Case {
    FailureReason reason;
    std::string status;
    bool browserLeftOpen;
  };
  for (const Case& c : {Case{FailureReason::NotLoggedIn, "未登录", false},
                        Case{FailureReason::VerificationRequired, "需要人工验证", true},
                        Case{FailureReason::QuotaUsedUp, "今日额度已用完", false},
                        Case{FailureReason::AccountFileUnreadable, "账号文件无法读取", false}}) {
    SCOPED_TRACE(c.status);
    form_.clearRows();
    material_ = {};
    publisher_.calls.clear();
    pagesSeen_.clear();
    driver_.clearCalls();
    form_.setText(ctl::kAccountPosition, "1");
    std::string folder = addAccount("101", 3);
    addAccount("102", 1);
    failFirstAccountWith(c.reason);
    runScheduler();

    ASSERT_EQ(publisher_.calls.size(), 2u) << "one attempt of 101, then 102";
    EXPECT_EQ(publisher_.calls[1].cacheId, "102");
    EXPECT_EQ(status("101"), c.status);
    EXPECT_EQ(material_.videos[folder].size(), 3u) << "101's videos stay";
    EXPECT_EQ(cell("102", columns::kPublishedToday), "1");
    std::vector<int> expectedClosed = {pagesSeen_[1]};
    if (!c.browserLeftOpen) expectedClosed.insert(expectedClosed.begin(), pagesSeen_[0]);
    EXPECT_EQ(closedPages(), expectedClosed);
  }
}

TEST_F(TurnEndingFailuresTest, AnOrdinaryFailureDoesNotEndTheTurn) {
  addAccount("101", 3);
  failFirstAccountWith(FailureReason::ErrorPage);
  runScheduler();
  EXPECT_EQ(publisher_.calls.size(), 3u);
  EXPECT_EQ(status("101"), kFailedStatus);
}

// The verification page is the person's: the account's next turn finds its browser as it was left,
// instead of opening another on the same profile.
TEST_F(TurnEndingFailuresTest, TheNextTurnOfTheAccountTakesUpTheBrowserLeftForAPerson) {
  addAccount("101", 2);
  addAccount("102", 1);
  form_.setChecked(ctl::kLoop, true);
  form_.setText(ctl::kLoopInterval, "1");
  failFirstAccountWith(FailureReason::VerificationRequired);
  auto failing = publisher_.behaviour;
  publisher_.behaviour = [&](Attempt& attempt) {
    if (publisher_.calls.size() == 3) stopRun();  // 101's turn of the second round
    return failing(attempt);
  };
  runScheduler();
  ASSERT_EQ(publisher_.calls.size(), 3u);
  EXPECT_EQ(publisher_.calls[2].cacheId, "101");
  EXPECT_EQ(pagesSeen_[2], pagesSeen_[0]) << "the same browser, not a new one";
  EXPECT_EQ(driver_.callsOf("launchBrowser").size(), 2u);
  for (int closed : closedPages()) EXPECT_NE(closed, pagesSeen_[0]);
}

}  // namespace
}  // namespace vidrella::run::testing
