#pragma once
// One video's publication for an account's turn, as the scheduler sees it.

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "run/account_turn.h"
#include "run/run_board.h"

namespace vidrella::run {

// Why an attempt did not publish.
enum class FailureReason {
  None,
  Stopped,               // the operator stopped the run
  GivenUp,               // the video took longer than the give-up limit
  NoPage,                // the account's browser could not be opened
  NotReady,              // the add-video page shows no publishing quota, cause unknown
  UploadRefused,         // the page did not take the file
  CoverMissing,          // no cover picture
  FirstPageNotReached,   // the publish button never led to the platform's first page
  NotLoggedIn,           // no publishing quota and no user name on the page
  QuotaUsedUp,           // logged in, publishing quota 0
  BrowserGone,           // the page or its browser went away during the attempt
  Dialog,                // the publish button led to a dialog instead of the first page
  AlreadyPublished,      // the journal records the video as published for the account: not handed over
  ElementNotFound,       // the page has no element the platform profile names (a changed page)
  ErrorPage,             // an HTTP error page, or the browser's own error page (platform unreachable)
  WrongPage,             // the page is not the platform's add-video page (another address)
  PlatformMoved,         // the add-video address led to a page that is none of the platform's known pages
  VideoMissing,          // the video file is gone (deleted or moved meanwhile)
  ProxyAuthFailed,       // the account's proxy refused its credentials
  ProxyUnavailable,      // the account's proxy failed the connection, or the page never came through it
  PageNotAsExpected,     // the add-video address showed a page without the elements the profile names
  VerificationRequired,  // the platform shows a verification (a puzzle) that a person must solve
  // the account's file is there but cannot be read: its proxy is unknown
  AccountFileUnreadable,
  // The run journal could not be written: the run stops before anything more can go out.
  RecordNotWritten,
  // the account's proxy asks for a user name and password the account has not
  ProxyCredentialsNeeded,
};

// The last reason: the reasons table has one row for every reason from None to this one.
inline constexpr FailureReason kLastFailureReason = FailureReason::ProxyCredentialsNeeded;

// Everything the program says and decides by a reason, in one row per reason.
struct ReasonRow {
  FailureReason reason;
  std::string_view key;        // stable key for files ("not_logged_in")
  std::string_view text;       // the operator's words in log lines, messages and the --report text
  std::string_view pageWords;  // the report page's words
  std::string_view todo;       // what the operator should do, "" when there is nothing particular to do
  // The account's status when no further attempt of the account can succeed in the same turn (a lost
  // login, a verification waiting for a person, a used-up quota, an account file that cannot be read),
  // "" for a reason that leaves the turn going on.
  std::string_view turnEndingStatus;
  // Something the page showed (or failed to show): when the account's page or its browser went away
  // meanwhile, that is the reason instead.
  bool fromThePage;
  // The video's own (the page would refuse the same file again) rather than the account's, the
  // browser's or the machine's.
  bool theVideos;
};

// Every reason's row, in the order of the reasons.
std::span<const ReasonRow> reasonRows();
const ReasonRow& reasonRow(FailureReason reason);

bool comesFromThePage(FailureReason reason);
// The turn ends at once and the next account goes on.
bool endsTheTurn(FailureReason reason);
// The account's status for a reason that ends the turn ("未登录"), "" for the others.
std::string_view turnEndingStatus(FailureReason reason);

// The operator's words for a reason (log lines, report).
std::string_view reasonText(FailureReason reason);
// A stable key for files ("not_logged_in"); reasonFromKey gives back the reason, nullopt when unknown.
std::string_view reasonKey(FailureReason reason);
std::optional<FailureReason> reasonFromKey(std::string_view key);

// How long one step of a publication took, measured through the session's clock.
struct StepTime {
  std::string step;
  long long milliseconds = 0;
  bool operator==(const StepTime&) const = default;
};

// The status text of an attempt whose publish button was clicked but whose publication the platform
// never confirmed: the video stays where it is and is not handed over again by the program.
inline constexpr std::string_view kUnconfirmedStatus = "发布未确认：视频保留，不再自动上传";

struct PublishOutcome {
  bool published = false;
  // Not published as far as the program can tell, but the publish button was clicked and the platform's
  // answer never came: the platform may have taken the video.
  bool unconfirmed = false;
  FailureReason reason = FailureReason::None;
  std::string step;             // the step that failed
  std::string detail;           // what the page or the browser said
  std::string category;         // the category chosen on the page ("频道/子类"), "" when none was
  std::string title;            // the title the page was given, "" when the step was not reached
  std::vector<StepTime> steps;  // the steps taken, in order, with their durations

  static PublishOutcome success() {
    PublishOutcome outcome;
    outcome.published = true;
    return outcome;
  }
  static PublishOutcome failure(FailureReason reason, std::string step, std::string detail = {}) {
    PublishOutcome outcome;
    outcome.reason = reason;
    outcome.step = std::move(step);
    outcome.detail = std::move(detail);
    return outcome;
  }
};

// Whether the failure is the video's own, so the page would refuse the same file again: the file, its
// title or a publish button that never became active refused, or a give-up while the page processed
// the file. A lost browser or login, a stop, a proxy or a quota are the account's or the machine's.
bool isTheVideosOwnFailure(const PublishOutcome& outcome);

// Answers false once the video has taken longer than the limit (after closing the turn's browser and
// stopping its ticker), or once the run is stopped.
using GiveUpCheckFn = std::function<bool()>;

struct Attempt {
  AccountTurn& turn;
  std::string videoPath;
  GiveUpCheckFn goOn;
  std::stop_token stop;
  // Told just before the first click of the publish button, the moment from which the platform may
  // accept the video (the journal notes it, so that a crash after it never leads to a second upload).
  // Answers "" once that note is on disk, otherwise why it could not be written: then nothing is clicked.
  std::function<std::string()> beforeSubmit = {};
  // Told with the page while it still shows a failure, just before the page is reloaded or left.
  std::function<void(int page)> beforeLeavingPage = {};
};

class Publisher {
 public:
  virtual ~Publisher() = default;
  // Account cells (the nickname) are written through `board`, which drops them once the run stops.
  virtual PublishOutcome publish(Attempt& attempt, RunBoard& board) = 0;
};

}  // namespace vidrella::run
