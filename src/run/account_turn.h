#pragma once
// One account's turn of a run: the account it works for, the browser started on that account's
// profile, and the timing of the video in progress. Everything that works for the turn is handed the
// turn, so neither a click in the list nor another turn can redirect its work to another account.

#include <atomic>
#include <memory>
#include <string>

#include "common/clock.h"
#include "json/json_document.h"

namespace vidrella::run {

// Keys of the record of the video in progress.
namespace work_record {
inline constexpr std::string_view kRow = "当前索引";
inline constexpr std::string_view kVideoPath = "视频路径";
inline constexpr std::string_view kCacheId = "缓存id";
inline constexpr std::string_view kTickerHandle = "耗时句柄";
}  // namespace work_record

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
  void startTicker(std::unique_ptr<PeriodicTask> ticker, int handle) {
    stopTicker();
    ticker_ = std::move(ticker);
    tickerHandle_ = handle;
  }
  void stopTicker() {
    if (ticker_) ticker_->stop();
  }
  int tickerHandle() const { return tickerHandle_; }

  // The record of the video in progress ("当前索引", "视频路径", "缓存id", "耗时句柄").
  JsonDocument& workRecord() { return record_; }
  const JsonDocument& workRecord() const { return record_; }

 private:
  const std::string cacheId_;
  const int listPosition_;
  const int giveUpSeconds_;
  bool alongsideOthers_ = false;
  std::atomic<int> elapsed_{0};
  std::atomic<int> browserId_{0};
  std::atomic<int> page_{0};
  std::unique_ptr<PeriodicTask> ticker_;
  int tickerHandle_ = 0;
  JsonDocument record_;
};

}  // namespace vidrella::run
