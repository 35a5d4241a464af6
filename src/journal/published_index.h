#pragma once
// Never twice: the videos the journal records as published, per account, by SHA-256. A video whose
// attempt was cut off after the publish button (a "submitting" record with no later record of that
// video) counts as published too, since the platform may have taken it.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "journal/file_fingerprints.h"
#include "journal/journal_record.h"
#include "run/repeat_guard.h"

namespace vidrella::journal {

class PublishedIndex final : public run::RepeatGuard {
 public:
  explicit PublishedIndex(FileFingerprints& fingerprints) : fingerprints_(fingerprints) {}

  // Takes one record into account, in journal order.
  void note(const JournalRecord& record);

  // When the video with this SHA-256 went out (or may have) for the account, nullopt when it did not.
  std::optional<run::EarlierPublication> publishedAt(const std::string& cacheId, const std::string& sha256) const;

  std::optional<run::EarlierPublication> publishedBefore(std::string_view cacheId, const std::string& videoPath,
                                                         std::stop_token stop = {}) override;

 private:
  using Key = std::pair<std::string, std::string>;  // account, SHA-256
  FileFingerprints& fingerprints_;
  mutable std::mutex mutex_;
  std::map<Key, std::string> published_;   // -> when
  std::map<Key, std::string> submitting_;  // -> when the publish button was reached
};

}  // namespace vidrella::journal
