/*
 * Keeps the time of an account's turn: a ticker counts a video's seconds into the turn,
 * GiveUpCheck compares that count with the limit, and waitOutForbiddenHours holds the turn back
 * during barred hours. The count lives in AccountTurn, which the ticker and the check share.
 */
#include "run/turn_timing.h"

#include <algorithm>
#include <ctime>


namespace vidrella::run {
namespace {

int localHour(Clock::TimePoint now) {
  return localTimeOf(now).tm_hour;
}

}  // namespace

long long intervalSeconds(long long asked) {
  return std::min(asked, kLongestIntervalSeconds);
}

// The ticker's callback keeps references to turn and board, so both must outlive it. The first
// tick runs here at once and shows 1.
void startElapsedTicker(AccountTurn& turn, RunBoard& board, Clock& clock) {
  turn.elapsedSeconds() = 0;
  auto tick = [&turn, &board](LineKind kind) {
    int count = ++turn.elapsedSeconds();
    board.setStatus(turn.cacheId(),
                    "耗时：" + std::to_string(count) + "/" + std::to_string(turn.giveUpSeconds()), kind);
  };
  tick(LineKind::Logged);
  turn.startTicker(clock.every(std::chrono::seconds(1), [tick] { tick(LineKind::CounterTick); }));
}

bool GiveUpCheck::operator()() {
  if (stop_.stop_requested()) return false;
  int limit = turn_.giveUpSeconds();
  // With a limit of 60, a count of 60 goes on and 61 gives up.
  if (limit == 0 || turn_.elapsedSeconds() <= limit) return true;
  turn_.elapsedSeconds() = 0;
  // Runs while the page is still open; forgetBrowser comes after the close, which needs the page
  // number.
  if (turn_.page() > 0 && beforeClosing_) beforeClosing_(turn_.page());
  if (turn_.page() > 0) driver_.closeBrowser(turn_.page());
  turn_.forgetBrowser();
  turn_.stopTicker();
  return false;
}

bool isForbiddenHour(std::string_view forbiddenHours, Clock::TimePoint now) {
  // The leading 点 lets the first hour match and keeps 3 from matching inside 13: "点1点13点" contains
  // "点1点" but not "点3点".
  std::string hours = "点" + std::string(forbiddenHours);
  return hours.find("点" + std::to_string(localHour(now)) + "点") != std::string::npos;
}

bool waitOutForbiddenHours(AccountTurn& turn, RunBoard& board, browser::BrowserDriver& driver, Clock& clock,
                           std::stop_token stop) {
  if (!board.settings().forbiddenHoursOn) return !stop.stop_requested();
  // The hours are read again each minute, so an edited list takes effect during the wait.
  while (isForbiddenHour(board.settings().forbiddenHours, clock.now())) {
    if (stop.stop_requested()) return false;
    if (turn.page() > 0) driver.showStatusText(turn.page(), kForbiddenStatus, stop);
    if (!clock.wait(1, TimeUnit::Minutes, stop)) return false;
  }
  return !stop.stop_requested();
}

}  // namespace vidrella::run
