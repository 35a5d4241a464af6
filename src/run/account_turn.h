#pragma once
// One account's turn of a run: the account it works for, the browser started on that account's
// profile, and the timing of the video in progress. Everything that works for the turn is handed the
// turn, so neither a click in the list nor another turn can redirect its work to another account.

#include <atomic>
#include <memory>
#include <string>

#include "common/clock.h"

namespace vidrella::run {

class AccountTurn {
 public:
  // `cacheId` names the account's row, file and profile; `listPosition` is its 1-based place in the
  // list when the turn began; a `giveUpSeconds` of 0 never gives a video up.
  AccountTurn(std::string cacheId, int listPosition, int giveUpSeconds)
      : cacheId_(std::move(cacheId)), listPosition_(listPosition), giveUpSeconds_(giveUpSeconds) {}
  AccountTurn(const AccountTurn&) = delete;
  AccountTurn& operator=(const AccountTurn&) = delete;

  const std::string& cacheId() const { return cacheId_; }
  // Other turns run at the same time: the turn must not close their browsers.
  bool alongsideOthers() const { return alongsideOthers_; }
  void setAlongsideOthers(bool alongside) { alongsideOthers_ = alongside; }
  int listPosition() const { return listPosition_; }
  int giveUpSeconds() const { return giveUpSeconds_; }

  // Seconds the video in progress has taken; the ticker counts, the give-up check resets.
  std::atomic<int>& elapsedSeconds() { return elapsed_; }

  // The browser started on this account's profile and the page the turn works on (0: none yet).
  int browserId() const { return browserId_; }
  int page() const { return page_; }
  void useBrowser(int browserId, int page) {
    browserId_ = browserId;
    page_ = page;
  }
  void forgetBrowser() { useBrowser(0, 0); }

  // The per-second counter of the video in progress; stopping it twice is harmless.
  void startTicker(std::unique_ptr<PeriodicTask> ticker) {
    stopTicker();
    ticker_ = std::move(ticker);
  }
  void stopTicker() {
    if (ticker_) ticker_->stop();
  }

 private:
  const std::string cacheId_;
  const int listPosition_;
  const int giveUpSeconds_;
  bool alongsideOthers_ = false;
  std::atomic<int> elapsed_{0};
  std::atomic<int> browserId_{0};
  std::atomic<int> page_{0};
  std::unique_ptr<PeriodicTask> ticker_;
};

}  // namespace vidrella::run
