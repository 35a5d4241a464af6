/*
 * Sets glibc's arena limit through mallopt unless the environment already names one. A set but
 * empty MALLOC_ARENA_MAX counts, as does arena_max anywhere in GLIBC_TUNABLES, whatever its value.
 */
#include "app/allocator_arenas.h"

#include <cstdlib>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vidrella::app {

namespace {

[[maybe_unused]] bool operatorChoseArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr && std::string_view(tunables).find("arena_max") != std::string_view::npos;
}

}  // namespace

void limitAllocatorArenas() {
#if defined(__GLIBC__)
  if (!operatorChoseArenas()) mallopt(M_ARENA_MAX, kAllocatorArenas);
#endif
}

}  // namespace vidrella::app
