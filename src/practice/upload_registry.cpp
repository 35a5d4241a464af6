/*
 * Follows each upload from its announcement to its result, holding a running hash instead of the
 * bytes. The expected order is open(), begin(), receive() for each piece and then finish(); a call
 * that does not fit the stored state is refused or ignored. All entries live in one map guarded by
 * mutex_, since the request that sends a file and those asking for its progress may run on
 * different threads. The end of processing is not stored by a timer: status() works it out from
 * the clock.
 */
#include "practice/upload_registry.h"

#include <random>

#include "common/sha256.h"

namespace vidrella::practice {

// `sha` takes in the pieces in the order they arrive. `readyAt` has a meaning only in the
// Processing state.
struct UploadRegistry::Upload {
  UploadStatus status;
  Sha256 sha;
  Clock::TimePoint created{};
  Clock::TimePoint readyAt{};
};

std::string_view stateName(UploadState state) {
  switch (state) {
    case UploadState::Waiting:
      return "waiting";
    case UploadState::Uploading:
      return "uploading";
    case UploadState::Processing:
      return "processing";
    case UploadState::Done:
      return "done";
    case UploadState::Failed:
      return "failed";
  }
  return "failed";
}

// Age counts from open(), whatever the state, so an upload still running after 12 hours is dropped
// too. It runs only from open(): without new uploads, old entries stay.
void UploadRegistry::dropStale() {
  const auto limit = clock_.now() - std::chrono::hours(12);
  std::erase_if(uploads_, [&](const auto& entry) { return entry.second->created < limit; });
}

std::string UploadRegistry::open(UploadKind kind, const std::string& nickname, const std::string& fileName,
                                 std::uint64_t size) {
  // Nothing is registered for a refused size. A size of 0 is accepted.
  if (size > kMaxUploadBytes) return {};
  auto upload = std::make_shared<Upload>();
  upload->status.kind = kind;
  upload->status.nickname = nickname;
  upload->status.size = size;
  upload->status.file.name = fileName;
  upload->created = clock_.now();
  std::random_device device;
  std::lock_guard lock(mutex_);
  dropStale();
  // The counter alone makes the id unique within this registry, whatever the random part turns out
  // to be; the third upload may be "3x48213".
  const std::string id = std::to_string(++counter_) + "x" + std::to_string(device() % 1000000);
  uploads_[id] = std::move(upload);
  return id;
}

bool UploadRegistry::begin(const std::string& id, const std::string& nickname) {
  std::lock_guard lock(mutex_);
  const auto it = uploads_.find(id);
  if (it == uploads_.end()) return false;
  UploadStatus& status = it->second->status;
  // Test and change happen under one lock, so of two requests for the same id only one gets to
  // send the body.
  if (status.nickname != nickname || status.state != UploadState::Waiting) return false;
  status.state = UploadState::Uploading;
  return true;
}

bool UploadRegistry::receive(const std::string& id, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const auto it = uploads_.find(id);
  if (it == uploads_.end()) return false;
  Upload& upload = *it->second;
  if (upload.status.state != UploadState::Uploading) return false;
  // A piece that would overrun is neither hashed nor counted, and the failure is final: with 90 of
  // 100 bytes received, a piece of 20 fails the upload and later pieces are refused by the state
  // test.
  if (upload.status.received + bytes.size() > upload.status.size) {
    upload.status.state = UploadState::Failed;
    return false;
  }
  upload.sha.update(bytes);
  upload.status.received += bytes.size();
  // The division rounds down, so 999 of 1000 bytes show 99 and 100 means every byte is in. The
  // size limit keeps the product far below the 64-bit range.
  upload.status.percent =
      upload.status.size == 0 ? 100 : static_cast<int>(upload.status.received * 100 / upload.status.size);
  return true;
}

void UploadRegistry::finish(const std::string& id, std::chrono::milliseconds processing) {
  std::lock_guard lock(mutex_);
  const auto it = uploads_.find(id);
  if (it == uploads_.end()) return;
  Upload& upload = *it->second;
  // An upload that already failed is not revived by a late finish().
  if (upload.status.state != UploadState::Uploading) return;
  if (upload.status.received != upload.status.size) {
    upload.status.state = UploadState::Failed;
    return;
  }
  upload.status.file.size = upload.status.received;
  upload.status.file.sha256 = upload.sha.hexDigest();
  // Needed for an empty file, which may reach this point without any receive() call to set the
  // percentage.
  upload.status.percent = 100;
  // Covers, and videos with no processing time, are done at once.
  if (upload.status.kind == UploadKind::Video && processing.count() > 0) {
    upload.status.state = UploadState::Processing;
    upload.readyAt = clock_.now() + processing;
  } else {
    upload.status.state = UploadState::Done;
  }
}

void UploadRegistry::fail(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = uploads_.find(id);
  if (it != uploads_.end() && it->second->status.state != UploadState::Done)
    it->second->status.state = UploadState::Failed;
}

std::optional<UploadStatus> UploadRegistry::status(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = uploads_.find(id);
  if (it == uploads_.end()) return std::nullopt;
  // The change to Done is made on this copy; the stored entry stays Processing, and each later
  // query compares the clock again.
  UploadStatus status = it->second->status;
  if (status.state == UploadState::Processing && clock_.now() >= it->second->readyAt)
    status.state = UploadState::Done;
  return status;
}

void UploadRegistry::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  uploads_.erase(id);
}

}  // namespace vidrella::practice
