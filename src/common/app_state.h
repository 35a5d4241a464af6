#pragma once
// The program-wide state that several components share: the current browser page and browser, the
// elapsed-seconds counter of the video in progress and the give-up limit. One object, owned by the
// application and handed out by reference; every member is atomic, so workers, the ticker and the
// window read and write it without locks.

#include <atomic>

namespace vidrella {

struct AppState {
  std::atomic<int> currentPageHandle{0};  // page all page operations address (0: none)
  std::atomic<int> currentBrowserId{0};   // browser last launched (0: none)
  std::atomic<int> elapsedSeconds{0};     // seconds the video in progress has taken
  std::atomic<int> giveUpSeconds{0};      // copied from 放弃秒 at each start of a run
};

}  // namespace vidrella
