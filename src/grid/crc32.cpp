/*
 * Computes a CRC-32 byte by byte from a table made at compile time; state_ carries over between
 * calls of add(), so data may arrive in pieces.
 */
#include "grid/crc32.h"

#include <array>

namespace vidrella::grid {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Works from the low bit up, as the reflected form requires.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto kTable = makeTable();

}  // namespace

void Crc32::add(std::string_view bytes) {
  for (const char byte : bytes) {
    state_ = kTable[(state_ ^ static_cast<unsigned char>(byte)) & 0xff] ^ (state_ >> 8);
  }
}

}  // namespace vidrella::grid
