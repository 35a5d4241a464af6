#include "journal/published_index.h"

namespace vidrella::journal {

void PublishedIndex::note(const JournalRecord& record) {
  if (record.sha256.empty()) return;
  Key key{record.cacheId, record.sha256};
  std::lock_guard lock(mutex_);
  switch (record.result) {
    case AttemptResult::Published:
      published_.emplace(key, record.time);
      submitting_.erase(key);
      break;
    case AttemptResult::Submitting:
      submitting_[key] = record.time;
      break;
    case AttemptResult::AlreadyPublished:
      break;  // says nothing new; a pending mark stays
    default:
      // The attempt ended without a publication, unless it ended inside the publish step without the
      // page's answer (stopped, given up, browser gone): then the platform may have taken it.
      if (record.step != "submitPublication" ||
          (record.result == AttemptResult::Failed && record.reason != run::FailureReason::BrowserGone))
        submitting_.erase(key);
      break;
  }
}

std::optional<run::EarlierPublication> PublishedIndex::publishedAt(const std::string& cacheId,
                                                                  const std::string& sha256) const {
  Key key{cacheId, sha256};
  std::lock_guard lock(mutex_);
  if (auto it = published_.find(key); it != published_.end()) return run::EarlierPublication{it->second, true};
  if (auto it = submitting_.find(key); it != submitting_.end())
    return run::EarlierPublication{it->second + " 发布中断，可能已发布", false};
  return std::nullopt;
}

std::optional<run::EarlierPublication> PublishedIndex::publishedBefore(std::string_view cacheId,
                                                           const std::string& videoPath, std::stop_token stop) {
  Fingerprint print = fingerprints_.of(videoPath, stop);
  if (print.sha256.empty()) return std::nullopt;
  return publishedAt(std::string(cacheId), print.sha256);
}

}  // namespace vidrella::journal
