#pragma once
// The body of a file upload to a Grid node, {"file":"<base64 of a zip holding the one file>"}, made
// piece by piece while it is sent, so that neither the zip nor its base64 is ever held whole. The zip
// has one stored (uncompressed) entry whose CRC-32 is measured in a first read of the file; the name is
// flagged as UTF-8. Files too large for a zip without the Zip64 extension are refused.

#include <cstdint>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>

#include "common/base64.h"
#include "grid/crc32.h"

namespace vidrella::grid {

class ZipUploadBody {
 public:
  // Reads the file once for its CRC-32; nullptr with the operator's message when it cannot be sent.
  static std::unique_ptr<ZipUploadBody> open(const std::string& localPath, const std::stop_token& stop,
                                             std::string& error);

  std::uint64_t size() const { return size_; }
  // Appends the next bytes of the body to `out`, at most `maxBytes` and at least one while any are left.
  // False with the operator's message when the file can no longer be read or changed since it was
  // measured (the body then stops short, so the node never receives a wrong file).
  bool next(std::string& out, std::size_t maxBytes, std::string& error);
  bool finished() const { return stage_ == Stage::Done && ready_.empty(); }

 private:
  enum class Stage { Header, Data, Trailer, Done };
  ZipUploadBody(std::ifstream file, std::string name, std::uint64_t fileSize, std::uint32_t crc);
  bool produce(std::string& error);
  std::string localHeader() const;
  std::string trailer() const;

  std::ifstream file_;
  std::string name_;
  std::uint64_t fileSize_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;

  Stage stage_ = Stage::Header;
  std::uint64_t dataSent_ = 0;
  Crc32 sentCrc_;
  Base64Stream base64_;
  std::string ready_;  // body bytes made but not handed out yet
};

}  // namespace vidrella::grid
