// Several account turns at once: slots take the accounts of the round in list order, each running one
// turn after another on a thread of its own. A further slot starts only once the turn of the slot before
// has its browser open (or has finished an attempt), and only while the memory the machine has free
// still holds one more browser of the size measured.

#include <condition_variable>
#include <thread>

#include "common/system_memory.h"
#include "run/parallel_round.h"
#include "run/run_controls.h"
#include "run/upload_scheduler.h"

namespace vidrella::run {
namespace {

using namespace std::chrono_literals;
namespace ctl = controls;

// A browser needs room for its pages to grow; a slot is started only with this much to spare.
constexpr double kMemoryMargin = 1.5;

}  // namespace

std::optional<int> browsersThatFit(const std::vector<std::int64_t>& measuredBytes,
                                   std::int64_t availableBytes) {
  std::int64_t total = 0;
  for (std::int64_t bytes : measuredBytes) total += bytes;
  if (measuredBytes.empty() || total <= 0 || availableBytes < 0) return std::nullopt;
  double each = static_cast<double>(total) / static_cast<double>(measuredBytes.size());
  return static_cast<int>(measuredBytes.size()) +
         static_cast<int>(static_cast<double>(availableBytes) / (each * kMemoryMargin));
}

bool UploadScheduler::runTurnsInParallel(int n, std::stop_token stop) {
  RunBoard& board = parts_.board;
  ParallelRound round;
  for (int position = 1; position <= n; ++position) {
    if (board.settings().accountPosition > position) continue;
    round.positions.push_back(position);
    round.unfinished.insert(position);
  }
  round.afterLast = n + 1;
  return runInSlots(
      round,
      [this, &round, &board](int position, std::stop_token slotStop) {
        int first = round.finish(position);
        if (!board.setControlText(ctl::kAccountPosition, std::to_string(first), LineKind::CounterTick))
          return false;
        return waitAfterTurn(slotStop);
      },
      stop);
}

bool UploadScheduler::runInSlots(ParallelRound& round, const AfterTurn& afterTurn, std::stop_token stop) {
  auto slotBody = [this, &round, &afterTurn](Slot& slot, std::stop_token slotStop) {
    while (auto position = round.take()) {
      if (!runTurn(*position, slot, slotStop)) return;
      if (!afterTurn(*position, slotStop)) return;
    }
  };

  std::vector<std::jthread> slots;
  for (int s = 0; s < parallelTurns_ && s < static_cast<int>(round.positions.size()); ++s) {
    if (s > 0) {
      if (!waitForNewestBrowser(stop)) break;
      if (!memoryHoldsAnotherBrowser(s)) break;
    }
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    slots.push_back(parts_.clock.startThread([&slotBody, &slot, stop] { slotBody(slot, stop); }));
  }
  // Every slot ends when its accounts are served or the run is stopped.
  parts_.clock.whileBlocked([&slots] { slots.clear(); });
  return !stop.stop_requested();
}

// Waits until the most recently started turn has its browser open, has finished an attempt, or has
// ended; false when the run is stopped meanwhile.
bool UploadScheduler::waitForNewestBrowser(std::stop_token stop) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      bool ready = true;
      for (const auto& [turn, attempted] : runningTurns_)
        if (!attempted && turn->browserId() == 0) ready = false;
      if (ready) return true;
    }
    if (!pause(100ms, stop)) return false;
  }
}

bool UploadScheduler::memoryHoldsAnotherBrowser(int running) {
  if (std::optional<int> room = parts_.driver.remoteBrowserRoom()) {
    if (*room > 0) return true;
    std::string message = "浏览器网格只有" + std::to_string(running) + "个空闲浏览器，并行账号数" +
                          std::to_string(parallelTurns_) + "按" + std::to_string(running) + "个执行";
    parts_.board.setControlText(ctl::kControlGroup, message);
    if (parts_.tell) parts_.tell(message);
    return false;
  }
  std::vector<std::int64_t> measured;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [turn, attempted] : runningTurns_)
      if (turn->browserId() > 0)
        if (auto bytes = parts_.driver.browserMemoryBytes(turn->browserId())) measured.push_back(*bytes);
  }
  std::optional<std::int64_t> available = availableMemoryBytes();
  std::optional<int> fit = available ? browsersThatFit(measured, *available) : std::nullopt;
  if (!fit || *fit > running) return true;
  std::string message = "本机内存只够同时运行" + std::to_string(running) + "个账号的浏览器，并行账号数" +
                        std::to_string(parallelTurns_) + "按" + std::to_string(running) + "个执行";
  parts_.board.setControlText(ctl::kControlGroup, message);
  if (parts_.tell) parts_.tell(message);
  return false;
}

}  // namespace vidrella::run
