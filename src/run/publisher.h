#pragma once
// One video's publication for an account's turn, as the scheduler sees it.

#include <functional>
#include <stop_token>
#include <string>

#include "run/account_turn.h"
#include "run/run_board.h"

namespace vidrella::run {

// Why an attempt did not publish.
enum class FailureReason {
  None,
  Stopped,            // the operator stopped the run
  GivenUp,            // the video took longer than the give-up limit
  NoPage,             // the account's browser could not be opened
  NotReady,           // the add-video page shows no publishing quota (logged out, quota used up)
  UploadRefused,      // the page did not take the file
  CoverMissing,       // no cover picture
  FirstPageNotReached // the publish button never led to the platform's first page
};

std::string_view reasonText(FailureReason reason);

struct PublishOutcome {
  bool published = false;
  FailureReason reason = FailureReason::None;
  std::string step;    // the step that failed
  std::string detail;  // what the page or the browser said

  static PublishOutcome success() { return {true, FailureReason::None, {}, {}}; }
  static PublishOutcome failure(FailureReason reason, std::string step, std::string detail = {}) {
    return {false, reason, std::move(step), std::move(detail)};
  }
};

// Answers false once the video has taken longer than the limit (after closing the turn's browser and
// stopping its ticker), or once the run is stopped.
using GiveUpCheckFn = std::function<bool()>;

struct Attempt {
  AccountTurn& turn;
  std::string videoPath;
  GiveUpCheckFn goOn;
  std::stop_token stop;
};

class Publisher {
 public:
  virtual ~Publisher() = default;
  // Account cells (the nickname) are written through `board`, which drops them once the run stops.
  virtual PublishOutcome publish(Attempt& attempt, RunBoard& board) = 0;
};

}  // namespace vidrella::run
