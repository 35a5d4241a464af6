#pragma once
// The timing of one video of a turn: the per-second counter shown in the account's 状态 cell, the
// give-up check the publishing steps ask between their steps, and the gate that holds a video back
// during the operator's forbidden hours.

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "browser/browser_driver.h"
#include "common/clock.h"
#include "run/account_turn.h"
#include "run/run_board.h"

namespace vidrella::run {

// The longest any interval setting (video, account, round) makes a run wait: 30 days. A larger number
// is taken as this one, so that a wait never overflows into a short one.
inline constexpr long long kLongestIntervalSeconds = 30LL * 24 * 60 * 60;

// The seconds an interval setting asks for, at most kLongestIntervalSeconds.
long long intervalSeconds(long long asked);

// Starts the turn's counter at 0: it shows "耗时：1/<limit>" at once, then counts up once a second.
void startElapsedTicker(AccountTurn& turn, RunBoard& board, Clock& clock);

// true while the video may go on. Past the limit it resets the counter, closes the turn's browser,
// stops the ticker and answers false; it answers false too once `stop` is requested.
class GiveUpCheck {
 public:
  GiveUpCheck(AccountTurn& turn, browser::BrowserDriver& driver, std::stop_token stop)
      : turn_(turn), driver_(driver), stop_(std::move(stop)) {}
  bool operator()();
  // Told, with the turn's page, just before the check closes the turn's browser.
  void beforeClosing(std::function<void(int page)> told) { beforeClosing_ = std::move(told); }

 private:
  AccountTurn& turn_;
  browser::BrowserDriver& driver_;
  std::stop_token stop_;
  std::function<void(int page)> beforeClosing_;
};

// Whether the local hour of `now` is one of the hours the text lists (each written as the hour's
// number followed by "点", e.g. "1点2点13点14点").
bool isForbiddenHour(std::string_view forbiddenHours, Clock::TimePoint now);

inline constexpr std::string_view kForbiddenStatus = "现在是禁用时间段";

// Holds the video while the current hour is forbidden (and the option is on), re-reading the hours
// and the clock every minute and showing kForbiddenStatus in the turn's page each time. false when
// the run was stopped meanwhile.
bool waitOutForbiddenHours(AccountTurn& turn, RunBoard& board, browser::BrowserDriver& driver, Clock& clock,
                           std::stop_token stop);

}  // namespace vidrella::run
