/*
 * Gives a file's size and SHA-256, hashing only when the path is new or its size or modification
 * time differs from the remembered entry. The mutex guards the map and the pruning threshold, but
 * not the hashing.
 */
#include "journal/file_fingerprints.h"

#include <algorithm>
#include <filesystem>

#include "common/file_util.h"
#include "common/sha256.h"

namespace vidrella::journal {

Fingerprint FileFingerprints::of(const std::string& path, std::stop_token stop) {
  std::error_code ec;
  auto fsPath = files::toFsPath(path);
  auto size = std::filesystem::file_size(fsPath, ec);
  if (ec) return {};
  auto modified = std::filesystem::last_write_time(fsPath, ec);
  if (ec) return {};
  long long stamp = modified.time_since_epoch().count();
  {
    std::lock_guard lock(mutex_);
    auto it = known_.find(path);
    if (it != known_.end() && it->second.size == static_cast<std::int64_t>(size) &&
        it->second.modified == stamp)
      return {it->second.size, it->second.sha256};
  }
  // Hashed without the lock, so a large file does not hold up other threads; two of them may hash
  // the same file at once.
  std::string sha = sha256OfFile(path, stop);
  if (sha.empty()) return {};
  std::lock_guard lock(mutex_);
  if (known_.size() >= nextLook_) forgetFilesThatAreGone();
  // Size and time date from before the hashing, so a file modified meanwhile fails the next
  // comparison and is hashed again.
  known_[path] = {static_cast<std::int64_t>(size), stamp, sha};
  return {static_cast<std::int64_t>(size), sha};
}

std::size_t FileFingerprints::remembered() {
  std::lock_guard lock(mutex_);
  return known_.size();
}

// Looks again only once the list has doubled, so a folder of many videos that all stay is not
// looked through on every new one.
void FileFingerprints::forgetFilesThatAreGone() {
  std::erase_if(known_, [](const auto& entry) {
    std::error_code ec;
    return !std::filesystem::exists(files::toFsPath(entry.first), ec) && !ec;
  });
  if (known_.size() > kMostKept) known_.clear();
  // With 50 entries left the next look comes at 100; with 10 left, or after clearing, at 64.
  nextLook_ = std::max(kFirstLook, known_.size() * 2);
}

}  // namespace vidrella::journal
