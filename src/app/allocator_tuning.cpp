/*
 * Sets two glibc malloc parameters through mallopt, each skipped on its own when the environment
 * already names it, and trims free pages on request.
 */
#include "app/allocator_tuning.h"

#include <cstdlib>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vidrella::app {

namespace {

[[maybe_unused]] bool operatorChose(const char* variable, std::string_view tunable) {
  if (std::getenv(variable) != nullptr) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr && std::string_view(tunables).find(tunable) != std::string_view::npos;
}

}  // namespace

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
