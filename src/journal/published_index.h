#pragma once
// Never twice: the videos the journal records as published, per account, by SHA-256, and the ones that
// may have gone out. A video may have gone out when its publish button was clicked without the
// platform's answer (an unconfirmed record), or when its attempt was cut off after the publish button
// (a "submitting" record with no later record of that video, or one stopped, given up or whose browser
// went away in the publish step). Only a later publication settles such a video; a later failure does
// not, since it says nothing about the earlier click. A mark belongs to the account that made it (its
// lasting identity), not to its cache id, which a later account may take.

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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
// 32 bytes and the time in a fixed array, under the account (JournalRecord::account).
class PublicationMarks {
 public:
  void note(const JournalRecord& record);
  std::optional<run::EarlierPublication> of(const std::string& account, const std::string& sha256) const;
  // For an account whose identity cannot be had: a mark of any account that had the cache id, never as
  // confirmed, so the video is neither handed over nor disposed of.
  std::optional<run::EarlierPublication> ofAnyAccountWith(const std::string& cacheId,
                                                          const std::string& sha256) const;
  // The videos that may have gone out and were never confirmed, oldest first.
  std::vector<UncertainPublication> uncertain() const;

 private:
  using Key = std::pair<std::string, std::string>;  // account, SHA-256
  using Digest = std::array<unsigned char, 32>;
  using When = std::array<char, 19>;  // "YYYY-MM-DD HH:MM:SS", without an end mark
  std::map<std::string, std::map<Digest, When>, std::less<>> published_;  // account -> SHA-256 -> when
  std::map<Key, UncertainPublication> submitting_;             // the attempt reached the publish button
  std::map<Key, UncertainPublication> uncertain_;              // settled: may have gone out
  std::map<std::string, std::set<std::string>> accountsWith_;  // cache id -> the accounts that had it
};

// The lasting identity of the account with a cache id; "" when it cannot be had.
using AccountIdentityOf = std::function<std::string(const std::string& cacheId)>;

class PublishedIndex final : public run::RepeatGuard {
 public:
  // Without `identityOf` an account is known by its cache id alone.
  explicit PublishedIndex(FileFingerprints& fingerprints, AccountIdentityOf identityOf = {})
      : fingerprints_(fingerprints), identityOf_(std::move(identityOf)) {}

  // Takes one record into account, in journal order.
  void note(const JournalRecord& record);

  // When the video with this SHA-256 went out (or may have) for the account (JournalRecord::account),
  // nullopt when it did not.
  std::optional<run::EarlierPublication> publishedAt(const std::string& account,
                                                     const std::string& sha256) const;

  // Asks for the account that has the cache id now.
  std::optional<run::EarlierPublication> publishedBefore(std::string_view cacheId,
                                                         const std::string& videoPath,
                                                         std::stop_token stop = {}) override;

 private:
  FileFingerprints& fingerprints_;
  const AccountIdentityOf identityOf_;
  mutable std::mutex mutex_;
  PublicationMarks marks_;
};

}  // namespace vidrella::journal
