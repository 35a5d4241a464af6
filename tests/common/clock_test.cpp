/*
 * Checks waiting and telling time on a virtual and a real clock, and the range and first values of
 * a random draw. A wait takes a stop token and returns true when its time has passed, false when
 * the stop came first. The virtual clock by default moves as soon as something waits on it, while
 * in manual mode another thread, or the SettledTime helper, has to move it. The real clock can be
 * scaled, which shortens the waits and speeds up the time it shows by the same factor.
 */
#include "common/clock.h"
#include "settled_time.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <atomic>

#include "common/random_draw.h"

namespace vidrella {
namespace {
using namespace std::chrono_literals;

TEST(VirtualClock, LongWaitsCostNoRealTimeAndMoveTheClock) {
  VirtualClock clock;
  auto start = clock.now();
  auto realStart = std::chrono::steady_clock::now();
  std::stop_source stop;
  EXPECT_TRUE(clock.wait(80, TimeUnit::Seconds, stop.get_token()));
  EXPECT_TRUE(clock.wait(2, TimeUnit::Hours, stop.get_token()));
  EXPECT_EQ(clock.now() - start, 80s + 2h);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 60s);  // not the two hours it stands for
}

TEST(VirtualClock, StoppedWaitReturnsFalseAtOnce) {
  VirtualClock clock;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(clock.wait(1, TimeUnit::Minutes, stop.get_token()));
  // A wait that was refused must not count as time waited.
  EXPECT_EQ(clock.waited(), 0ms);
}

TEST(VirtualClock, PeriodicTicksRunDuringWaitsInOrderAndStop) {
  VirtualClock clock;
  std::vector<std::chrono::seconds> tickTimes;
  auto start = clock.now();
  auto task = clock.every(1s, [&] {
    tickTimes.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start));
  });
  std::stop_source stop;
  // Ticks fall due at 1, 2 and 3 s, and the next one at 4 s lies beyond the 3.5 s waited. The
  // later wait of 5 s passes the marks from 4 to 8 s, so a task that was still alive would add
  // five ticks.
  clock.wait(3500, TimeUnit::Milliseconds, stop.get_token());
  EXPECT_EQ(tickTimes, (std::vector<std::chrono::seconds>{1s, 2s, 3s}));
  task->stop();
  clock.wait(5, TimeUnit::Seconds, stop.get_token());
  EXPECT_EQ(tickTimes.size(), 3u);
}

TEST(VirtualClock, ManualModeReleasesWaitOnAdvanceAndOnStop) {
  VirtualClock clock({}, VirtualClock::Mode::Manual);
  std::atomic<int> result{-1};
  // A result of -1 means still waiting. The loop below lets the wait register before the clock
  // moves: one that began after the first advance would count its ten seconds from 5 s and still
  // be waiting at 10 s.
  std::jthread waiter([&](std::stop_token st) { result = clock.wait(10, TimeUnit::Seconds, st) ? 1 : 0; });
  while (clock.waitingThreads() == 0) std::this_thread::yield();
  clock.advance(5s);
  EXPECT_EQ(result.load(), -1);
  clock.advance(5s);
  waiter.join();
  EXPECT_EQ(result.load(), 1);

  // The result still holds 1 from the first half, so 0 can come only from this wait. Nobody
  // advances the clock here, which leaves the stop as its one way out.
  std::jthread stopped([&](std::stop_token st) { result = clock.wait(10, TimeUnit::Seconds, st) ? 1 : 0; });
  while (clock.waitingThreads() == 0) std::this_thread::yield();
  stopped.request_stop();
  stopped.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(VirtualClock, SettledTimeStandsStillWhileAStartedThreadWorksAndMovesWhileItIsBlocked) {
  VirtualClock clock({}, VirtualClock::Mode::Manual);
  testing::SettledTime settled(clock);
  std::jthread waiter([&](std::stop_token st) { clock.wait(5, TimeUnit::Seconds, st); });
  Clock::TimePoint sawAtStart, sawAfterJoin;
  clock
      .startThread([&] {
        // This sleep is real time. If the clock moved on while this thread was still busy, the
        // waiter's 5 s would already have passed and sawAtStart would show them.
        std::this_thread::sleep_for(100ms);  // slow to get going: the waiter settled long ago
        sawAtStart = clock.now();
        // The waiter ends only when virtual time moves, and time stands still while this thread
        // counts as working. A bare join would therefore leave each waiting for the other.
        clock.whileBlocked([&] { waiter.join(); });
        sawAfterJoin = clock.now();
      })
      .join();
  EXPECT_EQ(sawAtStart, Clock::TimePoint{});
  EXPECT_EQ(sawAfterJoin, Clock::TimePoint{} + 5s);
}

TEST(RealClock, StopEndsAWaitEarlyAndScaleShortensIt) {
  RealClock clock;
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  EXPECT_FALSE(clock.wait(1, TimeUnit::Hours, stop.get_token()));

  // At this scale the 2 s wait takes about 2 ms.
  RealClock fast(0.001);
  std::stop_source none;
  EXPECT_TRUE(fast.wait(2, TimeUnit::Seconds, none.get_token()));
}

TEST(RealClock, AScaledClockShowsTheTimeOfDayRunningFasterFromOneOrigin) {
  RealClock fast(0.001);
  // Built a moment after the first clock, yet it must show the same time. The 5 s allowed between
  // the two below are only 5 ms of real time at this scale.
  RealClock alsoFast(0.001);
  RealClock real;
  Clock::TimePoint before = fast.now();
  std::stop_source none;
  ASSERT_TRUE(fast.wait(10, TimeUnit::Seconds, none.get_token()));  // 10 ms of real time
  Clock::TimePoint after = fast.now();
  EXPECT_GE(after - before, 10s);  // the wait's own length by the clock's time
  // Two clocks of one scale agree (a moment apart at most), and both run ahead of real time.
  EXPECT_LT(std::chrono::abs(alsoFast.now() - fast.now()), 5s);
  EXPECT_GT(fast.now(), real.now());
  // The unscaled clock is the system's.
  EXPECT_LT(std::chrono::abs(real.now() - std::chrono::system_clock::now()), 1s);
}

TEST(RealClock, PeriodicTaskTicksUntilStopped) {
  RealClock clock;
  std::atomic<int> ticks{0};
  auto task = clock.every(5ms, [&] { ++ticks; });
  while (ticks < 3) std::this_thread::sleep_for(1ms);
  // The count is read after stop() returns, so a tick that finished later would break the
  // comparison. The 30 ms that follow would hold about six more ticks.
  task->stop();
  int seen = ticks;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), seen);
}

TEST(RandomDraw, FollowsTheClassicGeneratorAndCoversEveryPosition) {
  // Both values fit the Windows C runtime's formula (seed * 214013 + 2531011) >> 16: seed 1 gives
  // 2745024 >> 16 = 41, and seed 0 gives 2531011 >> 16 = 38.
  EXPECT_EQ(RandomDraw::valueForSeed(1), 41);  // the well-known first value of rand() after srand(1)
  EXPECT_EQ(RandomDraw::valueForSeed(0), 38);
  std::vector<bool> seen(5, false);
  for (int i = 0; i < 500; ++i) {
    // Positions count from 1, hence the minus one for the index below. With 500 draws over five
    // positions, missing one by chance is practically impossible. For an empty range the answer is
    // 0, which is no valid position.
    int p = RandomDraw::position(5);
    ASSERT_GE(p, 1);
    ASSERT_LE(p, 5);
    seen[static_cast<std::size_t>(p - 1)] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 5);
  EXPECT_EQ(RandomDraw::position(0), 0);
}

}  // namespace
}  // namespace vidrella
