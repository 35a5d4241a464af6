#pragma once
// Polls a condition until it holds or the time limit passes, for tests that watch another thread or
// process (a browser, a server) reach a state. The default limit only bounds a hang: a slow, busy machine
// never reaches it.

#include <chrono>
#include <thread>

namespace vidrella::testing {

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::minutes(3),
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace vidrella::testing
