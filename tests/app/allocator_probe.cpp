// Started by the allocator tests with an environment of their choosing: starts itself again with the
// thread caches off, as the program does, then prints what it runs with: whether a freed block goes to
// a thread cache, the tunables its children would inherit, and its arguments.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "app/allocator_tuning.h"

namespace {

void* volatile escaped;  // so that the compiler keeps the allocations below

// A block freed into a thread's cache still counts as in use for its arena.
bool freesIntoThreadCache() {
  void* kept = escaped = std::malloc(200);
  void* freed = escaped = std::malloc(200);
  std::size_t before = mallinfo2().uordblks;
  std::free(freed);
  std::size_t after = mallinfo2().uordblks;
  std::free(kept);
  return after == before;
}

}  // namespace

int main(int argc, char** argv) {
  vidrella::app::startWithThreadCachesOff(argv);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::printf("caches: %s\n", freesIntoThreadCache() ? "on" : "off");
  std::printf("tunables: %s\n", tunables != nullptr ? tunables : "(unset)");
  for (int i = 1; i < argc; ++i) std::printf("argument: %s\n", argv[i]);
  for (char** variable = environ; *variable != nullptr; ++variable)
    std::printf("environment: %s\n", *variable);
  return 0;
}
