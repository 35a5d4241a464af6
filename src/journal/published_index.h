#pragma once
// Never twice: the videos the journal records as published, per account, by SHA-256, and the ones that
// may have gone out. A video may have gone out when its publish button was clicked without the
// platform's answer (an unconfirmed record), or when its attempt was cut off after the publish button
// (a "submitting" record with no later record of that video, or one stopped, given up or whose browser
// went away in the publish step). Only a later publication settles such a video; a later failure does
// not, since it says nothing about the earlier click.

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "journal/file_fingerprints.h"
#include "journal/journal_record.h"
#include "run/repeat_guard.h"

namespace vidrella::journal {

// A video held back because it may have gone out for the account.
struct UncertainPublication {
  std::string cacheId;
  std::string nickname;
  std::string videoPath;
  std::string time;    // when the publish button was clicked or the attempt ended
  std::string reason;  // reason key of the attempt's end; "" when the journal ends after the button
  bool operator==(const UncertainPublication&) const = default;
};

// What the journal's records say about each account's videos, in journal order. A long-running program
// keeps a mark for every video it ever published, so those marks are kept small: the SHA-256 as its
// 32 bytes and the time in a fixed array, under the account.
class PublicationMarks {
 public:
  void note(const JournalRecord& record);
  std::optional<run::EarlierPublication> of(const std::string& cacheId, const std::string& sha256) const;
  // The videos that may have gone out and were never confirmed, oldest first.
  std::vector<UncertainPublication> uncertain() const;

 private:
  using Key = std::pair<std::string, std::string>;  // account, SHA-256
  using Digest = std::array<unsigned char, 32>;
  using When = std::array<char, 19>;  // "YYYY-MM-DD HH:MM:SS", without an end mark
  std::map<std::string, std::map<Digest, When>, std::less<>> published_;  // account -> SHA-256 -> when
  std::map<Key, UncertainPublication> submitting_;  // the attempt reached the publish button
  std::map<Key, UncertainPublication> uncertain_;   // settled: may have gone out
};

class PublishedIndex final : public run::RepeatGuard {
 public:
  explicit PublishedIndex(FileFingerprints& fingerprints) : fingerprints_(fingerprints) {}

  // Takes one record into account, in journal order.
  void note(const JournalRecord& record);

  // When the video with this SHA-256 went out (or may have) for the account, nullopt when it did not.
  std::optional<run::EarlierPublication> publishedAt(const std::string& cacheId,
                                                     const std::string& sha256) const;

  std::optional<run::EarlierPublication> publishedBefore(std::string_view cacheId,
                                                         const std::string& videoPath,
                                                         std::stop_token stop = {}) override;

 private:
  FileFingerprints& fingerprints_;
  mutable std::mutex mutex_;
  PublicationMarks marks_;
};

}  // namespace vidrella::journal
