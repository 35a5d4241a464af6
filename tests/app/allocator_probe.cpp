// Started by the allocator tests with an environment of their choosing: starts itself again with the
// thread caches off, as the program does, then prints what it runs with: whether a freed block goes to
// a thread cache, the tunables its children would inherit, and its arguments.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "app/allocator_tuning.h"

namespace {

// The blocks below pass through here, so that an optimizing compiler keeps each malloc and free.
void* volatile escaped;
void* kept(void* block) {
  escaped = block;
  return block;
}

// A block freed into a thread's cache still counts as in use for its arena.
bool freesIntoThreadCache() {
  void* stays = kept(std::malloc(200));
  void* freed = kept(std::malloc(200));
  std::size_t before = mallinfo2().uordblks;
  std::free(freed);
  std::size_t after = mallinfo2().uordblks;
  std::free(stays);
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
