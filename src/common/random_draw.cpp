/*
 * Turns the clock's milliseconds plus a process-wide counter into a seed and runs a single
 * generator step on it; no generator state is kept between draws, only the counter.
 */
#include "common/random_draw.h"

#include <atomic>
#include <chrono>

namespace vidrella {
namespace {
std::atomic<std::uint32_t> seedCounter{0};
}

int RandomDraw::valueForSeed(std::uint32_t seed) {
  // Unsigned arithmetic wraps modulo 2^32. Seed 1 gives 2745024, whose upper half is 41.
  std::uint32_t state = seed * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

int RandomDraw::value() {
  static RealClock realClock;
  return value(realClock);
}

int RandomDraw::value(const Clock& clock) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  std::uint32_t seed = static_cast<std::uint32_t>(ms) + seedCounter.fetch_add(1, std::memory_order_relaxed);
  return valueForSeed(seed);
}

int RandomDraw::position(int n, const Clock& clock) {
  if (n < 1) return 0;
  return 1 + value(clock) % n;
}

int RandomDraw::position(int n) {
  if (n < 1) return 0;
  return 1 + value() % n;
}

}  // namespace vidrella
