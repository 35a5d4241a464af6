#pragma once
// The first attempt of an account's new turn, as the scheduler makes it: no give-up limit, no stop.

#include <stop_token>
#include <string>

#include "browser/browser_driver.h"
#include "form/form_model.h"
#include "publish/publish_session.h"
#include "run/account_turn.h"
#include "run/run_board.h"
#include "run/turn_timing.h"

namespace vidrella::publish::testing {

inline run::PublishOutcome firstAttempt(PublishSession& session, browser::BrowserDriver& driver,
                                        form::FormModel& form, const std::string& cacheId,
                                        const std::string& video) {
  run::RunBoard board(form, nullptr);
  run::AccountTurn turn(cacheId, 1, 0);
  std::stop_source stop;
  run::GiveUpCheck giveUp(turn, driver, stop.get_token());
  run::Attempt attempt{turn, video, [&giveUp] { return giveUp(); }, stop.get_token()};
  return session.publish(attempt, board);
}

}  // namespace vidrella::publish::testing
