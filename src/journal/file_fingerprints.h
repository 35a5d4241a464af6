#pragma once
// Size and SHA-256 of video files, remembered by path, size and modification time so that the check
// before publishing and the journal after it read a large file once.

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
  // A hash cut short by `stop` gives the empty fingerprint and is not remembered.
  Fingerprint of(const std::string& path, std::stop_token stop = {});

 private:
  struct Known {
    std::int64_t size;
    long long modified;
    std::string sha256;
  };
  std::mutex mutex_;
  std::map<std::string, Known> known_;
};

}  // namespace vidrella::journal
