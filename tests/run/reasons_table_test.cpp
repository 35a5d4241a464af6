// The reasons table: every reason has its row, its key (which the journal files keep) reads back as the
// reason, and what it decides (the end of a turn, whether the page said it) stays as the files and the
// run expect.

#include <gtest/gtest.h>

#include <set>

#include "run/publish_steps.h"
#include "run/publisher.h"

namespace vidrella::run {
namespace {

// Walks the enum by number, so it relies on the values running from 0 without gaps and on
// kLastFailureReason being the highest. A reason added after that one would escape the tests that
// use this list.
std::vector<FailureReason> everyReason() {
  std::vector<FailureReason> all;
  for (int i = 0; i <= static_cast<int>(kLastFailureReason); ++i)
    all.push_back(static_cast<FailureReason>(i));
  return all;
}

TEST(ReasonsTable, EveryReasonHasItsRowWithWordsAndAKeyThatReadsBack) {
  std::set<std::string_view> keys;
  for (FailureReason reason : everyReason()) {
    const ReasonRow& row = reasonRow(reason);
    SCOPED_TRACE(row.key);
    // The row must name the reason it was looked up with; a row in the wrong place would otherwise
    // lend its key and words to another reason.
    EXPECT_EQ(row.reason, reason);
    EXPECT_EQ(reasonFromKey(reasonKey(reason)), reason);
    // insert reports false in second when the key is already in the set. Two reasons sharing a key
    // could not both be read back from a journal.
    EXPECT_TRUE(keys.insert(row.key).second) << "keys are unique";
    EXPECT_FALSE(row.pageWords.empty());
    // None may go without a key and a text, but it still needs its row, its page words and a key
    // that reads back as None.
    if (reason != FailureReason::None) {
      EXPECT_FALSE(row.key.empty());
      EXPECT_FALSE(reasonText(reason).empty());
    }
  }
  // Each reason was found above, so equal sizes also rule out surplus rows.
  EXPECT_EQ(reasonRows().size(), everyReason().size());
  // An unknown key gives nullopt and not None, so it cannot be mistaken for an attempt without a
  // failure.
  EXPECT_EQ(reasonFromKey("no_such_reason"), std::nullopt);
}

// The keys are in every journal written so far; the statuses are what the account list shows.
TEST(ReasonsTable, KeysAndWhatEachReasonDecidesStayAsTheyWere) {
  struct Case {
    FailureReason reason;
    std::string_view key;
    std::string_view turnEndingStatus;
    bool fromThePage;
  };
  using enum FailureReason;
  // Keys do not follow the enumerators' names: GivenUp is kept as "timed_out" and NoPage as
  // "browser_not_opened". Renaming an enumerator must therefore leave its key alone, or journals
  // already written would no longer read back.
  const Case cases[] = {
      {None, "", "", false},
      {Stopped, "stopped", "", false},
      {GivenUp, "timed_out", "", false},
      {NoPage, "browser_not_opened", "", false},
      {NotReady, "not_ready", "", true},
      {UploadRefused, "upload_refused", "", true},
      {CoverMissing, "cover_missing", "", false},
      {FirstPageNotReached, "first_page_not_reached", "", true},
      {NotLoggedIn, "not_logged_in", "未登录", true},
      {QuotaUsedUp, "quota_0", "今日额度已用完", true},
      {BrowserGone, "browser_gone", "", false},
      {Dialog, "dialog", "", true},
      {AlreadyPublished, "already_published", "", false},
      {ElementNotFound, "element_not_found", "", true},
      {ErrorPage, "error_page", "", true},
      {WrongPage, "wrong_page", "", true},
      {PlatformMoved, "platform_moved", "", true},
      {VideoMissing, "video_missing", "", false},
      {ProxyAuthFailed, "proxy_auth_failed", "", true},
      {ProxyUnavailable, "proxy_unavailable", "", true},
      {PageNotAsExpected, "page_not_as_expected", "", true},
      {VerificationRequired, "verification_required", "需要人工验证", true},
      {AccountFileUnreadable, "account_file_unreadable", "账号文件无法读取", false},
      {RecordNotWritten, "record_not_written", "", false},
      {ProxyCredentialsNeeded, "proxy_credentials_needed", "", true},
  };
  ASSERT_EQ(std::size(cases), everyReason().size()) << "a new reason needs its case here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(reasonKey(c.reason), c.key);
    EXPECT_EQ(turnEndingStatus(c.reason), c.turnEndingStatus);
    // A reason ends the turn exactly when it has a status to show. This is independent of the
    // page: AccountFileUnreadable ends the turn though no page said so, and UploadRefused comes
    // from the page but lets the turn go on.
    EXPECT_EQ(endsTheTurn(c.reason), !c.turnEndingStatus.empty());
    EXPECT_EQ(comesFromThePage(c.reason), c.fromThePage);
  }
}

// Only the file, its title or its processing are the video's own; a give-up only while the page
// processed the file.
TEST(ReasonsTable, TheVideosOwnFailures) {
  struct Case {
    FailureReason reason;
    const char* step;
    bool theVideos;
  };
  using enum FailureReason;
  // GivenUp is the one reason here with both answers, so the step has to be weighed along with the
  // reason: giving up in kFollowProgress or kSubmitPublication counts against the video, giving up
  // in kOpenEditor or kStartUpload does not.
  for (const Case& c :
       {Case{UploadRefused, steps::kStartUpload, true},
        Case{ElementNotFound, steps::kSubmitPublication, true}, Case{GivenUp, steps::kFollowProgress, true},
        Case{GivenUp, steps::kSubmitPublication, true}, Case{GivenUp, steps::kOpenEditor, false},
        Case{GivenUp, steps::kStartUpload, false}, Case{NotLoggedIn, steps::kStartUpload, false},
        Case{BrowserGone, steps::kFollowProgress, false},
        Case{ProxyUnavailable, steps::kStartUpload, false}}) {
    SCOPED_TRACE(std::string(reasonKey(c.reason)) + " @ " + c.step);
    EXPECT_EQ(isTheVideosOwnFailure(PublishOutcome::failure(c.reason, c.step)), c.theVideos);
  }
  // The same reason and step count as the video's own in the table above, so the false below is
  // due to the unconfirmed flag alone, which overrides both.
  PublishOutcome unconfirmed = PublishOutcome::failure(UploadRefused, steps::kStartUpload);
  unconfirmed.unconfirmed = true;
  EXPECT_FALSE(isTheVideosOwnFailure(unconfirmed));
}

TEST(PublishSteps, ThePublishingStepsHaveTheReportPagesWordsAndOthersKeepTheirNames) {
  EXPECT_EQ(steps::stepWords(steps::kSubmitPublication), "点击发布");
  EXPECT_EQ(steps::stepWords(steps::kOpenEditor), "打开发布页");
  // A step without words of its own comes back under its plain name, so a report never shows a
  // blank for it.
  EXPECT_EQ(steps::stepWords(steps::kRepeatCheck), steps::kRepeatCheck);
  std::set<std::string_view> names;
  for (const steps::StepRow& row : steps::kPublishingSteps) {
    // Words are looked up by step name, so two rows with one name could not be told apart.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_FALSE(row.words.empty()) << row.name;
  }
}

}  // namespace
}  // namespace vidrella::run
