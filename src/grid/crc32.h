#pragma once
// CRC-32 as zip files use it (IEEE 802.3, reflected, initial and final value 0xFFFFFFFF).

#include <cstdint>
#include <string_view>

namespace vidrella::grid {

class Crc32 {
 public:
  void add(std::string_view bytes);
  std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace vidrella::grid
