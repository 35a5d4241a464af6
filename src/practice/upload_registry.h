#pragma once
// Files the browser is uploading to the practice platform: videos and covers, by upload id. The bytes are
// hashed as they arrive and not kept; a video is "processing" for a while after its last byte, like on
// the real platform, before it is "done".

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "practice/publication.h"

namespace vidrella::practice {

enum class UploadKind { Video, Cover };
enum class UploadState { Waiting, Uploading, Processing, Done, Failed };

struct UploadStatus {
  UploadKind kind = UploadKind::Video;
  UploadState state = UploadState::Waiting;
  std::string nickname;
  std::uint64_t received = 0;
  std::uint64_t size = 0;
  int percent = 0;
  PublishedFile file;  // name always; size and sha256 once the last byte arrived
};

std::string_view stateName(UploadState state);

class UploadRegistry {
 public:
  // The largest file the practice platform accepts.
  static constexpr std::uint64_t kMaxUploadBytes = 8ull << 30;

  // `clock` times the processing and the clean-up of forgotten uploads.
  explicit UploadRegistry(Clock& clock) : clock_(clock) {}

  // A new upload of `size` bytes announced by the account; gives its id (empty when the size is too big).
  std::string open(UploadKind kind, const std::string& nickname, const std::string& fileName,
                   std::uint64_t size);

  // Receiving the body. begin() fails for an unknown id, another account or an upload already started.
  bool begin(const std::string& id, const std::string& nickname);
  // Counts and hashes a piece; false when the upload went beyond its announced size.
  bool receive(const std::string& id, std::string_view bytes);
  // The last byte arrived: complete when every announced byte came, failed otherwise. A video then
  // processes for `processing`.
  void finish(const std::string& id, std::chrono::milliseconds processing);
  void fail(const std::string& id);

  std::optional<UploadStatus> status(const std::string& id) const;
  // Removes an upload (once it is published).
  void forget(const std::string& id);

 private:
  struct Upload;
  void dropStale();  // with mutex_ held

  Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Upload>> uploads_;
  std::uint64_t counter_ = 0;
};

}  // namespace vidrella::practice
