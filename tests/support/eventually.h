#pragma once
// Polls a condition until it holds or the time limit passes, for tests that watch another thread or
// process (a browser, a server) reach a state.

#include <chrono>
#include <thread>

namespace vidrella::testing {

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace vidrella::testing
