/*
 * Keeps each account's last `keep_` lines in a ring under `mutex_`, then passes the line on to
 * `next_` with the lock released; a `keep_` of 0 stores nothing and only passes lines on.
 */
#include "journal/status_history.h"

namespace vidrella::journal {

void StatusHistory::line(std::string_view cacheId, std::string_view text) {
  if (keep_ > 0) {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(cacheId);
    if (it == lines_.end()) it = lines_.emplace(std::string(cacheId), Ring{}).first;
    Ring& ring = it->second;
    if (ring.lines.size() < keep_) {
      ring.lines.reserve(keep_);
      ring.lines.emplace_back(text);
    } else {
      ring.lines[ring.next].assign(text);
    }
    ring.next = (ring.next + 1) % keep_;
  }
  if (next_) next_->line(cacheId, text);
}

std::vector<std::string> StatusHistory::lastOf(const std::string& cacheId) const {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(cacheId);
  if (it == lines_.end()) return {};
  const Ring& ring = it->second;
  if (ring.lines.size() < keep_) return ring.lines;
  // With `keep_` 3, lines A, B, C, D leave D, B, C and `next` 1: B and C are copied first, then D.
  std::vector<std::string> oldestFirst(ring.lines.begin() + static_cast<std::ptrdiff_t>(ring.next),
                                       ring.lines.end());
  oldestFirst.insert(oldestFirst.end(), ring.lines.begin(),
                     ring.lines.begin() + static_cast<std::ptrdiff_t>(ring.next));
  return oldestFirst;
}

}  // namespace vidrella::journal
