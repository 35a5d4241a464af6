#pragma once
// SHA-256 of a byte stream, fed in pieces, and of a whole file. The journal identifies a video by it
// whatever the file is called; the practice platform records it for every uploaded file.

#include <array>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace vidrella {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest as 64 lowercase hexadecimal digits. Ends the stream: call reset() before reusing.
  std::string hexDigest();
  void reset();

  static std::string hex(std::string_view bytes);

 private:
  void compress(const unsigned char* block);

  std::array<std::uint32_t, 8> state_{};
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes seen
};

// The SHA-256 of a whole file as hex; empty when it cannot be read or `stop` was requested before the
// end (a video of many gigabytes takes a while).
std::string sha256OfFile(const std::string& path, std::stop_token stop = {});

}  // namespace vidrella
