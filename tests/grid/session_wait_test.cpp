// The wait for a session on a Grid that never answers: it passes in the run's time, so a time scale or
// virtual time shortens it, and it ends with the reason the operator is told when no browser is free.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "grid/grid_browser_host.h"
#include "local_http_server.h"
#include "virtual_clock.h"

namespace vidrella::grid {
namespace {

using namespace std::chrono_literals;

// Bounds of minutes that only end a hang.
constexpr auto kHang = std::chrono::minutes(3);

// A Grid that takes every session request and never answers it.
class SilentGrid {
 public:
  SilentGrid() {
    server_.server().Post("/session", silence_.handler());
    port_ = server_.start();
  }
  GridAddress address() const {
    std::string error;
    return GridAddress::parse("http://127.0.0.1:" + std::to_string(port_), error).value_or(GridAddress{});
  }
  bool asked() { return silence_.waitArrived(kHang); }

 private:
  testing::LocalHttpServer server_;
  testing::SilentRoute silence_;  // released before the server stops
  int port_ = 0;
};

// Waits until the request has reached the Grid and the wait for its answer has begun on the clock.
bool waitingForTheGrid(SilentGrid& grid, VirtualClock& clock) {
  if (!grid.asked()) return false;
  const auto hang = std::chrono::steady_clock::now() + kHang;
  while (clock.waitingThreads() == 0 && std::chrono::steady_clock::now() < hang)
    std::this_thread::sleep_for(1ms);
  return clock.waitingThreads() > 0;
}

TEST(GridSessionWaitTest, AGridThatNeverAnswersHasNoFreeBrowserOnceTheRunsTimeIsUp) {
  SilentGrid grid;
  VirtualClock clock(VirtualClock::TimePoint{}, VirtualClock::Mode::Manual);
  GridBrowsers browsers(grid.address(), 270s, clock);
  std::string error;
  auto started = std::async(std::launch::async, [&] { return browsers.start({"--headless"}, {}, error); });
  ASSERT_TRUE(waitingForTheGrid(grid, clock));

  clock.advance(269s);
  EXPECT_EQ(started.wait_for(200ms), std::future_status::timeout) << "ended before its time: " << error;
  clock.advance(1s);
  ASSERT_EQ(started.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(started.get(), nullptr);
  EXPECT_EQ(error, kNoFreeGridBrowser);
}

TEST(GridSessionWaitTest, AStopEndsTheWaitWithoutTimePassing) {
  SilentGrid grid;
  VirtualClock clock(VirtualClock::TimePoint{}, VirtualClock::Mode::Manual);
  GridClient client(grid.address(), clock);
  std::stop_source stop;
  GridFailure failure = GridFailure::None;
  std::string error;
  auto asked = std::async(std::launch::async, [&] {
    return client.newSession(GridBrowsers::capabilities({}), 10min, stop.get_token(), failure, error);
  });
  ASSERT_TRUE(waitingForTheGrid(grid, clock));
  stop.request_stop();
  ASSERT_EQ(asked.wait_for(kHang), std::future_status::ready);
  EXPECT_FALSE(asked.get().has_value());
  EXPECT_EQ(failure, GridFailure::Stopped) << error;
  EXPECT_EQ(clock.now(), VirtualClock::TimePoint{});
}

}  // namespace
}  // namespace vidrella::grid
