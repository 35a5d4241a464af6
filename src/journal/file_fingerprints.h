#pragma once
// Size and SHA-256 of video files, remembered by path, size and modification time so that the check
// before publishing and the journal after it read a large file once. A published video is deleted or
// moved away soon after, so the files that are gone are forgotten as the list grows.

#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>

namespace vidrella::journal {

struct Fingerprint {
  std::int64_t size = -1;  // -1: the file could not be read
  std::string sha256;      // "" when the file could not be read
};

class FileFingerprints {
 public:
  static constexpr std::size_t kFirstLook = 64;
  static constexpr std::size_t kMostKept = 4096;  // beyond this, files that are there are forgotten too

  // A hash cut short by `stop` gives the empty fingerprint and is not remembered.
  Fingerprint of(const std::string& path, std::stop_token stop = {});
  // How many files are remembered.
  std::size_t remembered();

 private:
  struct Known {
    std::int64_t size;
    long long modified;
    std::string sha256;
  };
  void forgetFilesThatAreGone();

  std::mutex mutex_;
  std::map<std::string, Known> known_;
  std::size_t nextLook_ = kFirstLook;  // the size of known_ at which gone files are looked for
};

}  // namespace vidrella::journal
