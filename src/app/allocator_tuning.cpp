#include "app/allocator_tuning.h"

#include <cstdlib>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIDRELLA_SANITIZED_MALLOC 1
#endif

namespace vidrella::app {

namespace {

[[maybe_unused]] bool tunableChosen(std::string_view tunable) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr && std::string_view(tunables).find(tunable) != std::string_view::npos;
}

[[maybe_unused]] bool operatorChose(const char* variable, std::string_view tunable) {
  return std::getenv(variable) != nullptr || tunableChosen(tunable);
}

#if defined(__GLIBC__) && !defined(VIDRELLA_SANITIZED_MALLOC)

// Set for the program's second start only: that it is the second, and the tunables it was given.
constexpr const char* kStartedAgain = "VIDRELLA_STARTED_WITH_CACHES_OFF";
constexpr const char* kTunablesBefore = "VIDRELLA_GLIBC_TUNABLES_BEFORE";
constexpr std::string_view kCachesOff = "glibc.malloc.tcache_count=0";

void restoreEnvironment() {
  const char* before = std::getenv(kTunablesBefore);
  if (before != nullptr)
    setenv("GLIBC_TUNABLES", before, 1);
  else
    unsetenv("GLIBC_TUNABLES");
  unsetenv(kTunablesBefore);
  unsetenv(kStartedAgain);
}

bool underValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos;
}

#endif

}  // namespace

void startWithThreadCachesOff([[maybe_unused]] char** argv) {
#if defined(__GLIBC__) && !defined(VIDRELLA_SANITIZED_MALLOC)
  if (std::getenv(kStartedAgain) != nullptr) {
    restoreEnvironment();
    return;
  }
  if (tunableChosen("tcache") || underValgrind()) return;
  const char* before = std::getenv("GLIBC_TUNABLES");
  std::string tunables(kCachesOff);
  if (before != nullptr) {
    setenv(kTunablesBefore, before, 1);
    if (*before != '\0') tunables = std::string(before) + ":" + tunables;
  }
  setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
  setenv(kStartedAgain, "1", 1);
  execv("/proc/self/exe", argv);
  restoreEnvironment();  // not started again: the program goes on with the caches
#endif
}

void tuneAllocator() {
#if defined(__GLIBC__)
  if (!operatorChose("MALLOC_ARENA_MAX", "arena_max")) mallopt(M_ARENA_MAX, kAllocatorArenas);
  // An explicit threshold also switches off glibc's dynamic adjustment, so setting even the
  // default value has an effect.
  if (!operatorChose("MALLOC_MMAP_THRESHOLD_", "mmap_threshold"))
    mallopt(M_MMAP_THRESHOLD, kOwnPagesFromBytes);
#endif
}

void giveBackFreePages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace vidrella::app
