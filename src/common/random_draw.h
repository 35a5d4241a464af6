#pragma once
#include <cstdint>

#include "common/clock.h"

namespace vidrella {

// The program's random draws: values 0 to 32767 from the classic linear congruential generator,
// seeded immediately before each draw from the millisecond clock plus a counter that changes at every
// seeding, so two draws in the same millisecond still differ. Safe to call from any thread.
class RandomDraw {
 public:
  // The milliseconds of `clock` seed the draw (the real clock when none is given).
  static int value(const Clock& clock);
  static int value();
  // A position from 1 to n: 1 + value() mod n. n below 1 gives 0.
  static int position(int n, const Clock& clock);
  static int position(int n);
  // The generator's output for a given seed (the first value after seeding).
  static int valueForSeed(std::uint32_t seed);
};

}  // namespace vidrella
