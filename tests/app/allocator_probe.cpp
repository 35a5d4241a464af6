// glibc's malloc as the program tunes it, tried in a process of its own for each case (what one case did
// to malloc stays for good) and built without the sanitizers, whose malloc is not glibc's. Started by the
// allocator tests with the environment of their choosing; the first argument names the case:
//
//   start ARGS...           starts itself again with the thread caches off, as the program does, then
//                           prints whether a freed block goes to a thread cache, the tunables its
//                           children would inherit, its arguments and its environment
//   arenas tuned|operator   the arenas in use while 8 threads allocate at once, after tuneAllocator
//                           (operator: with the operator's own MALLOC_ARENA_MAX set first)
//   large-block tuned|as-is whether a large block gets pages of its own after a larger one was freed
//   give-back               the anonymous memory before and after giveBackFreePages, with free pages
//                           held between blocks that stay

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

int start(int argc, char** argv) {
  vidrella::app::startWithThreadCachesOff(argv);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::printf("caches: %s\n", freesIntoThreadCache() ? "on" : "off");
  std::printf("tunables: %s\n", tunables != nullptr ? tunables : "(unset)");
  for (int i = 2; i < argc; ++i) std::printf("argument: %s\n", argv[i]);
  for (char** variable = environ; *variable != nullptr; ++variable)
    std::printf("environment: %s\n", *variable);
  return 0;
}

int arenasInUse() {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  malloc_info(0, stream);
  std::fclose(stream);
  std::string info(text, size);
  std::free(text);
  int count = 0;
  for (auto at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1))
    ++count;
  return count;
}

// Eight threads each allocate while all of them live, so none can take over an ended thread's arena.
int arenasAfterThreadsAllocateAtOnce() {
  constexpr int kThreads = 8;
  std::latch allocated(kThreads);
  std::latch release(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      void* block = kept(std::malloc(4096));
      allocated.count_down();
      release.wait();
      std::free(block);
    });
  }
  allocated.wait();
  int arenas = arenasInUse();
  release.count_down();
  for (auto& thread : threads) thread.join();
  return arenas;
}

bool largeBlockHasPagesOfItsOwn() {
  std::free(kept(std::malloc(4 << 20)));
  void* block = kept(std::malloc(512 * 1024));
  bool own = mallinfo2().hblks > 0;
  std::free(block);
  return own;
}

std::size_t anonymousKb() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind("Anonymous:", 0) == 0) return std::stoul(line.substr(10));
  return 0;
}

// Small blocks freed around a few that stay: 64 MB of 4 KB blocks, one in 256 kept.
void giveBack() {
  constexpr int kBlocks = 16384;
  std::vector<void*> blocks(kBlocks);
  for (auto& block : blocks) std::memset(block = kept(std::malloc(4096)), 1, 4096);
  for (int i = 0; i < kBlocks; ++i)
    if (i % 256 != 255) std::free(blocks[i]);
  std::size_t held = anonymousKb();
  vidrella::app::giveBackFreePages();
  std::printf("anonymous: %zu %zu\n", held, anonymousKb());
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view which = argc > 1 ? argv[1] : "";
  std::string_view how = argc > 2 ? argv[2] : "";
  if (which == "start") return start(argc, argv);
  if (which == "arenas") {
    if (how == "operator") setenv("MALLOC_ARENA_MAX", "6", 1);  // too late for glibc, in time for the tuning
    vidrella::app::tuneAllocator();
    std::printf("arenas: %d\n", arenasAfterThreadsAllocateAtOnce());
    return 0;
  }
  if (which == "large-block") {
    if (how == "tuned") vidrella::app::tuneAllocator();
    std::printf("own pages: %s\n", largeBlockHasPagesOfItsOwn() ? "yes" : "no");
    return 0;
  }
  if (which == "give-back") {
    vidrella::app::tuneAllocator();
    giveBack();
    return 0;
  }
  std::fprintf(stderr, "allocator_probe: unknown case '%s'\n", argv[argc > 1 ? 1 : 0]);
  return 2;
}
