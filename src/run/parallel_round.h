#pragma once
// The scheduler's own: the accounts a line of slots takes in list order (parallel_turns.cpp).

#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "run/upload_scheduler.h"

namespace vidrella::run {

// The accounts of one round and who has finished: 编辑框_账号序列 always names the first account of the
// round whose turn has not finished, so a stop and a start go on without skipping anyone.
struct UploadScheduler::ParallelRound {
  std::mutex mutex;
  std::vector<int> positions;  // in list order
  std::size_t next = 0;
  std::set<int> unfinished;
  int afterLast = 0;

  std::optional<int> take() {
    std::lock_guard lock(mutex);
    if (next >= positions.size()) return std::nullopt;
    return positions[next++];
  }
  // The first position not finished yet, after marking `position` finished.
  int finish(int position) {
    std::lock_guard lock(mutex);
    unfinished.erase(position);
    return unfinished.empty() ? afterLast : *unfinished.begin();
  }
};

}  // namespace vidrella::run
