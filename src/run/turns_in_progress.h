#pragma once
// The accounts whose turn is running now, as one run's turns take and leave them. Asked from any thread
// (the remote console asks whether a person may act on an account's page), written by the turns.

#include <map>
#include <mutex>
#include <string>

namespace vidrella::run {

class TurnsInProgress {
 public:
  void began(const std::string& cacheId) {
    std::lock_guard lock(mutex_);
    ++turns_[cacheId];
  }
  void ended(const std::string& cacheId) {
    std::lock_guard lock(mutex_);
    auto it = turns_.find(cacheId);
    if (it != turns_.end() && --it->second <= 0) turns_.erase(it);
  }
  bool holds(const std::string& cacheId) const {
    std::lock_guard lock(mutex_);
    return turns_.contains(cacheId);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> turns_;  // account -> its turns running now
};

}  // namespace vidrella::run
