/*
 * Turns journal records, taken in order, into marks that tell whether a video already went out for
 * an account. A record with a SHA-256 acts on the key of its account and hash: a click waits in
 * submitting_, an end without an answer goes to uncertain_, and a publication clears both and
 * leaves a compact entry in published_. A lookup fingerprints the file, finds the account, then
 * tries the published entries before the doubtful ones. The marks have no lock of their own, so
 * PublishedIndex holds its mutex around each use of them.
 */
#include "journal/published_index.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace vidrella::journal {
namespace {

UncertainPublication uncertainOf(const JournalRecord& record, std::string reason) {
  return {record.cacheId, record.nickname, record.videoPath, record.time, std::move(reason)};
}

// The 32 bytes of a SHA-256 written as 64 lowercase hex digits, the only way this program writes one;
// nothing for any other text, which no video's hash can equal.
std::optional<std::array<unsigned char, 32>> digestOf(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::array<unsigned char, 32> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // Two digits make one byte, the high one first: "a3" gives 10 * 16 + 3 = 163.
    int high = value(hex[2 * i]), low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return digest;
}

// Longer texts are cut to 19 characters; shorter ones leave zero bytes at the end, which textOf
// takes as the end of the text.
std::array<char, 19> whenOf(std::string_view time) {
  std::array<char, 19> when{};
  std::copy_n(time.begin(), std::min(time.size(), when.size()), when.begin());
  return when;
}

// A full array has no zero byte, so the search then stops at its end and all 19 characters are
// kept.
std::string textOf(const std::array<char, 19>& when) {
  return std::string(when.data(), std::find(when.begin(), when.end(), '\0'));
}

}  // namespace

void PublicationMarks::note(const JournalRecord& record) {
  if (record.sha256.empty()) return;
  const std::string& account = record.account();
  Key key{account, record.sha256};
  // Noted before the switch, so even a record that changes no mark links the cache id to its
  // account; ofAnyAccountWith finds accounts only through this.
  accountsWith_[record.cacheId].insert(account);
  switch (record.result) {
    case AttemptResult::Published:
      if (auto digest = digestOf(record.sha256))
        published_[account].try_emplace(*digest, whenOf(record.time));
      submitting_.erase(key);
      uncertain_.erase(key);
      break;
    case AttemptResult::Submitting:
      submitting_[key] = uncertainOf(record, "");
      break;
    case AttemptResult::Unconfirmed:
      submitting_.erase(key);
      uncertain_[key] = uncertainOf(record, std::string(run::reasonKey(record.reason)));
      break;
    case AttemptResult::AlreadyPublished:
    case AttemptResult::Starting:
      break;  // says nothing new; a pending mark stays
    default: {
      auto pending = submitting_.find(key);
      // Without a pending click this end says nothing of the video, and an earlier uncertain mark
      // stays as it is.
      if (pending == submitting_.end()) break;
      if (cutOffWhilePublishing(record))
        uncertain_[key] = uncertainOf(record, std::string(run::reasonKey(record.reason)));
      submitting_.erase(pending);
      break;
    }
  }
}

// The order of the three lookups matters: a confirmed publication answers first, and only it
// returns true as the second value.
std::optional<run::EarlierPublication> PublicationMarks::of(const std::string& account,
                                                            const std::string& sha256) const {
  if (auto marks = published_.find(account); marks != published_.end())
    if (auto digest = digestOf(sha256))
      if (auto it = marks->second.find(*digest); it != marks->second.end())
        return run::EarlierPublication{textOf(it->second), true};
  Key key{account, sha256};
  if (auto it = uncertain_.find(key); it != uncertain_.end())
    return run::EarlierPublication{it->second.time + " 发布未确认，可能已发布", false};
  if (auto it = submitting_.find(key); it != submitting_.end())
    return run::EarlierPublication{it->second.time + " 发布中断，可能已发布", false};
  return std::nullopt;
}

std::optional<run::EarlierPublication> PublicationMarks::ofAnyAccountWith(const std::string& cacheId,
                                                                          const std::string& sha256) const {
  auto accounts = accountsWith_.find(cacheId);
  if (accounts == accountsWith_.end()) return std::nullopt;
  for (const std::string& account : accounts->second)
    if (std::optional<run::EarlierPublication> earlier = of(account, sha256))
      return run::EarlierPublication{earlier->when + "（账号文件无法读取，不能确认是否本账号所发）", false};
  return std::nullopt;
}

std::vector<UncertainPublication> PublicationMarks::uncertain() const {
  std::vector<UncertainPublication> out;
  for (const auto& marks : {&uncertain_, &submitting_})
    for (const auto& [key, mark] : *marks) out.push_back(mark);
  // Times compare as text, which is also their order in time for "YYYY-MM-DD HH:MM:SS".
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  return out;
}

void PublishedIndex::note(const JournalRecord& record) {
  std::lock_guard lock(mutex_);
  marks_.note(record);
}

std::optional<run::EarlierPublication> PublishedIndex::publishedAt(const std::string& account,
                                                                   const std::string& sha256) const {
  std::lock_guard lock(mutex_);
  return marks_.of(account, sha256);
}

std::optional<run::EarlierPublication> PublishedIndex::publishedBefore(std::string_view cacheId,
                                                                       const std::string& videoPath,
                                                                       std::stop_token stop) {
  // The fingerprint and the identity are had before mutex_ is taken, so reading a large video does
  // not hold up note().
  Fingerprint print = fingerprints_.of(videoPath, stop);
  if (print.sha256.empty()) return std::nullopt;
  std::string id(cacheId);
  std::string account = identityOf_ ? identityOf_(id) : id;
  // publishedAt locks mutex_ itself, and one thread must not lock a std::mutex twice, so the lock
  // below is taken only when the identity is empty.
  if (!account.empty()) return publishedAt(account, print.sha256);
  std::lock_guard lock(mutex_);
  return marks_.ofAnyAccountWith(id, print.sha256);
}

}  // namespace vidrella::journal
