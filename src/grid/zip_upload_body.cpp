/*
 * Streams a file as the JSON body of an upload: a zip with one uncompressed entry, base64-encoded
 * inside {"file":"..."}. open() reads the file once for its checksum, and the constructor computes
 * the exact body length from the sizes. next() then hands out pieces, calling produce() to move
 * through header, data and trailer whenever the buffer is empty. The body can be read once, from
 * start to end.
 */
#include "grid/zip_upload_body.h"

#include <filesystem>
#include <system_error>

#include "common/file_util.h"

namespace vidrella::grid {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::string_view kBodyStart = "{\"file\":\"";
constexpr std::string_view kBodyEnd = "\"}";
// The fixed parts of the three records; the file name follows the local and the central header and
// is counted separately.
constexpr std::uint32_t kLocalHeaderSize = 30;
constexpr std::uint32_t kCentralHeaderSize = 46;
constexpr std::uint32_t kEndRecordSize = 22;
// Sizes and offsets of a zip without Zip64 are 32 bits, and 0xFFFFFFFF itself means "see Zip64".
constexpr std::uint64_t kZipLimit = 0xFFFFFFFEull;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, the earliest a zip holds

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

// Low byte first, as zip requires: 0x04034b50 is written as the bytes 50 4b 03 04.
void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xffff));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// The fields the local and the central header share, from "version needed" to the name's length.
void putEntryFields(std::string& out, std::uint32_t crc, std::uint32_t size, std::uint16_t nameLength) {
  put16(out, kVersionNeeded);
  put16(out, kUtf8NameFlag);
  put16(out, 0);  // stored
  put16(out, 0);  // time 00:00
  put16(out, kDosDate1980);
  put32(out, crc);
  put32(out, size);  // compressed size
  put32(out, size);  // uncompressed size
  put16(out, nameLength);
}

// True only when all the wanted bytes were read; a short read means the file has shrunk or failed.
// Callers ask for at most kReadChunk, so the buffer stays small.
bool readChunk(std::ifstream& file, std::uint64_t wanted, std::string& chunk) {
  chunk.resize(static_cast<std::size_t>(wanted));
  file.read(chunk.data(), static_cast<std::streamsize>(wanted));
  return static_cast<std::uint64_t>(file.gcount()) == wanted;
}

}  // namespace

std::unique_ptr<ZipUploadBody> ZipUploadBody::open(const std::string& localPath, const std::stop_token& stop,
                                                   std::string& error) {
  const auto path = files::toFsPath(localPath);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "要发送的文件不存在或不是普通文件：" + localPath;
    return nullptr;
  }
  const std::uint64_t fileSize = std::filesystem::file_size(path, ec);
  const std::string name = files::fromFsPath(path.filename());
  // The name's length goes into a 16-bit field. `ec` also covers file_size above, whose result
  // means nothing on failure.
  if (ec || name.empty() || name.size() > 0xffff) {
    error = "无法读取要发送的文件：" + localPath;
    return nullptr;
  }
  // This sum is the offset of the central directory, the largest 32-bit value written. With an
  // 8-byte name the largest file is 4294967294 - 38 = 4294967256 bytes.
  if (kLocalHeaderSize + name.size() + fileSize > kZipLimit) {
    error = "文件超过 4 GB，无法经网格发送：" + localPath;
    return nullptr;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "无法打开要发送的文件：" + localPath;
    return nullptr;
  }
  // The local header comes before the data and holds its checksum, so the file has to be read in
  // full before the first byte can be sent.
  Crc32 crc;
  std::string chunk;
  for (std::uint64_t done = 0; done < fileSize;) {
    if (stop.stop_requested()) {
      error = "已停止";
      return nullptr;
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(kReadChunk, fileSize - done);
    if (!readChunk(file, wanted, chunk)) {
      error = "读取要发送的文件时出错（文件可能正被改动）：" + localPath;
      return nullptr;
    }
    crc.add(chunk);
    done += wanted;
  }
  file.clear();
  // The same open stream is read again by produce(), from the start.
  file.seekg(0);
  return std::unique_ptr<ZipUploadBody>(new ZipUploadBody(std::move(file), name, fileSize, crc.value()));
}

// The size is announced as the content length before the body is made, so it must match what
// produce() emits; a change to any record has to be made here too. A 5-byte file named "a.txt"
// gives a zip of 30 + 5 + 5 + 46 + 5 + 22 = 113 bytes.
ZipUploadBody::ZipUploadBody(std::ifstream file, std::string name, std::uint64_t fileSize, std::uint32_t crc)
    : file_(std::move(file)), name_(std::move(name)), fileSize_(fileSize), crc_(crc) {
  const std::uint64_t zipSize =
      kLocalHeaderSize + name_.size() + fileSize_ + kCentralHeaderSize + name_.size() + kEndRecordSize;
  size_ = kBodyStart.size() + base64Length(zipSize) + kBodyEnd.size();
  ready_ = kBodyStart;
}

std::string ZipUploadBody::localHeader() const {
  std::string out;
  put32(out, 0x04034b50);
  putEntryFields(out, crc_, static_cast<std::uint32_t>(fileSize_), static_cast<std::uint16_t>(name_.size()));
  put16(out, 0);  // extra field length
  out += name_;
  return out;
}

std::string ZipUploadBody::trailer() const {
  const auto nameLength = static_cast<std::uint16_t>(name_.size());
  std::string out;
  put32(out, 0x02014b50);
  put16(out, kVersionNeeded);  // version made by
  putEntryFields(out, crc_, static_cast<std::uint32_t>(fileSize_), nameLength);
  put16(out, 0);  // extra field length
  put16(out, 0);  // comment length
  put16(out, 0);  // disk number
  put16(out, 0);  // internal attributes
  put32(out, 0);  // external attributes
  put32(out, 0);  // offset of the local header
  out += name_;
  const std::uint32_t centralSize = kCentralHeaderSize + nameLength;
  // For the 5-byte "a.txt" the offset is 30 + 5 + 5 = 40 and centralSize is 46 + 5 = 51. The limit
  // in open() keeps the cast from losing bits.
  const auto centralOffset = static_cast<std::uint32_t>(kLocalHeaderSize + nameLength + fileSize_);
  put32(out, 0x06054b50);
  put16(out, 0);  // this disk
  put16(out, 0);  // the central directory's disk
  put16(out, 1);  // entries on this disk
  put16(out, 1);  // entries in all
  put32(out, centralSize);
  put32(out, centralOffset);
  put16(out, 0);  // comment length
  return out;
}

// Makes the next piece of the body into ready_.
bool ZipUploadBody::produce(std::string& error) {
  switch (stage_) {
    case Stage::Header:
      // All parts go through the one encoder, which is finished once, after the trailer, because
      // the zip is a single base64 string.
      base64_.add(localHeader(), ready_);
      stage_ = Stage::Data;
      return true;
    case Stage::Data: {
      if (dataSent_ < fileSize_) {
        std::string chunk;
        const std::uint64_t wanted = std::min<std::uint64_t>(kReadChunk, fileSize_ - dataSent_);
        if (!readChunk(file_, wanted, chunk)) {
          error = "发送文件时读取出错（文件可能正被改动）";
          return false;
        }
        sentCrc_.add(chunk);
        base64_.add(chunk, ready_);
        dataSent_ += wanted;
        return true;
      }
      // Catches a file changed in place with its length kept. Stopping before the trailer leaves
      // the body incomplete, so the node does not get a whole upload with wrong contents. An empty
      // file comes straight here.
      if (sentCrc_.value() != crc_) {
        error = "文件在发送期间被改动，已中止发送";
        return false;
      }
      stage_ = Stage::Trailer;
      return true;
    }
    case Stage::Trailer:
      base64_.add(trailer(), ready_);
      base64_.finish(ready_);
      ready_ += kBodyEnd;
      stage_ = Stage::Done;
      return true;
    case Stage::Done:
      return true;
  }
  return true;
}

// Appends at most maxBytes to `out`, often fewer: a 262144-byte chunk makes about 349525
// characters, and one call hands out only what is buffered. After the end it appends nothing and
// still returns true, so the caller has to count against size().
bool ZipUploadBody::next(std::string& out, std::size_t maxBytes, std::string& error) {
  // A loop because produce() can succeed without adding anything, as when it moves from the data
  // to the trailer.
  while (ready_.empty() && stage_ != Stage::Done) {
    if (!produce(error)) return false;
  }
  const std::size_t count = std::min(maxBytes, ready_.size());
  out.append(ready_, 0, count);
  ready_.erase(0, count);
  return true;
}

}  // namespace vidrella::grid
