// Which accounts a turn works for right now: taken as the turn takes its account, given back as it ends.
// A browser a turn left open for a person belongs to no turn.

#include "run/turns_in_progress.h"

#include "run_fixture.h"

namespace vidrella::run::testing {
namespace {

class TurnsInProgressTest : public RunFixture {
 protected:
  void runScheduler() {
    SchedulerParts parts{board_, clock_, driver_, material_, publisher_, observer_, {}, repeats_, &memory_};
    parts.turnsInProgress = &turns_;
    UploadScheduler(parts, 0).run(stop_.get_token());
  }

  TurnsInProgress turns_;
  std::vector<std::string> held_;
};

TEST_F(TurnsInProgressTest, EachTurnHoldsItsOwnAccountOnlyWhileItRuns) {
  addAccount("101", 1);
  addAccount("102", 1);
  EXPECT_FALSE(turns_.holds("101"));
  publisher_.behaviour = [this](Attempt& attempt) {
    held_.push_back(attempt.turn.cacheId() + ":" + (turns_.holds("101") ? "101+" : "101-") +
                    (turns_.holds("102") ? "102+" : "102-"));
    return PublishOutcome::success();
  };
  runScheduler();
  EXPECT_EQ(held_, (std::vector<std::string>{"101:101+102-", "102:101-102+"}));
  EXPECT_FALSE(turns_.holds("101"));
  EXPECT_FALSE(turns_.holds("102"));
}

// The verification's browser stays open for a person after its turn; the turn is over, so the person's
// input may reach it. The account's next turn takes the browser up and holds the account from the start.
TEST_F(TurnsInProgressTest, ABrowserLeftForAPersonIsNoTurnsUntilTheNextTurnTakesItUp) {
  addAccount("101", 2);
  publisher_.behaviour = [this](Attempt& attempt) {
    int browser = driver_.launchBrowser("about:blank", {}).value();
    attempt.turn.useBrowser(browser, driver_.listPagesOf(browser).front());
    return PublishOutcome::failure(FailureReason::VerificationRequired, "startUpload");
  };
  runScheduler();
  EXPECT_FALSE(turns_.holds("101"));
  std::optional<LeftBrowser> left = memory_.takeLeftBrowser("101");
  ASSERT_TRUE(left.has_value()) << "the verification's browser stays open";
  memory_.leaveBrowser("101", *left);

  bool heldWhenTakenUp = false;
  int pageOfTheTurn = 0;
  publisher_.behaviour = [&](Attempt& attempt) {
    heldWhenTakenUp = turns_.holds("101");
    pageOfTheTurn = attempt.turn.page();
    return PublishOutcome::success();
  };
  runScheduler();
  EXPECT_TRUE(heldWhenTakenUp);
  EXPECT_EQ(pageOfTheTurn, left->page);
  EXPECT_FALSE(turns_.holds("101"));
}

}  // namespace
}  // namespace vidrella::run::testing
