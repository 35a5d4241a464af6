#include "journal/status_history.h"

namespace vidrella::journal {

void StatusHistory::line(std::string_view cacheId, std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(cacheId);
    if (it == lines_.end()) it = lines_.emplace(std::string(cacheId), std::deque<std::string>{}).first;
    it->second.emplace_back(text);
    while (it->second.size() > keep_) it->second.pop_front();
  }
  if (next_) next_->line(cacheId, text);
}

std::vector<std::string> StatusHistory::lastOf(const std::string& cacheId) const {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(cacheId);
  if (it == lines_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

}  // namespace vidrella::journal
