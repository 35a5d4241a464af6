#pragma once
// What a peer answers, collected up to a bound: the first bytes beyond it end the collection, so no
// server can make the program hold more of an answer than it means to read. Every transfer that reads
// an answer into memory (the HTTP client, the Grid's client) collects it through this.

#include <cstddef>
#include <string>
#include <string_view>

namespace vidrella {

class BoundedAnswer {
 public:
  explicit BoundedAnswer(std::size_t mostBytes) : mostBytes_(mostBytes) {}

  // Appends the bytes; false, keeping none of them, when they would pass the bound (and ever after).
  bool append(std::string_view piece) {
    if (tooLarge_ || piece.size() > mostBytes_ - bytes_.size()) {
      tooLarge_ = true;
      return false;
    }
    bytes_.append(piece);
    return true;
  }
  // Forgets what was collected (a new response begins); an answer found too large stays so.
  void clear() { bytes_.clear(); }

  bool tooLarge() const { return tooLarge_; }
  std::size_t mostBytes() const { return mostBytes_; }
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::size_t mostBytes_;
  std::string bytes_;
  bool tooLarge_ = false;
};

// For the operator: "回答超过 16 MB，已停止读取" (KB or bytes for a bound of fewer megabytes).
inline std::string answerTooLargeText(std::size_t mostBytes) {
  constexpr std::size_t kKilo = 1024;
  std::string size = mostBytes % (kKilo * kKilo) == 0 && mostBytes > 0
                         ? std::to_string(mostBytes / (kKilo * kKilo)) + " MB"
                     : mostBytes % kKilo == 0 && mostBytes > 0 ? std::to_string(mostBytes / kKilo) + " KB"
                                                               : std::to_string(mostBytes) + " 字节";
  return "回答超过 " + size + "，已停止读取";
}

}  // namespace vidrella
