// glibc's malloc as the program tunes it: threads that allocate at once share the capped number of
// arenas, and a large block gets pages of its own even after a larger one was freed. Each case runs in
// a child process of its own, since what earlier tests in this process did to malloc stays for good.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/allocator_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VIDRELLA_SANITIZED_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIDRELLA_SANITIZED_MALLOC 1
#endif

namespace {

#if defined(__GLIBC__) && !defined(VIDRELLA_SANITIZED_MALLOC)

constexpr int kThreads = 8;

// The blocks below pass through here, so that an optimizing compiler keeps each malloc and free.
void* volatile escaped;
void* kept(void* block) {
  escaped = block;
  return block;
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

// kThreads threads each allocate while all of them live, so none can take over an ended thread's arena.
int arenasAfterThreadsAllocateAtOnce() {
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

class AllocatorTuning : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsetenv("MALLOC_ARENA_MAX");
    unsetenv("MALLOC_MMAP_THRESHOLD_");
    unsetenv("GLIBC_TUNABLES");
  }
};

TEST_F(AllocatorTuning, ThreadsShareTheCappedArenas) {
  EXPECT_EXIT(
      {
        vidrella::app::tuneAllocator();
        int arenas = arenasAfterThreadsAllocateAtOnce();
        std::fprintf(stderr, "arenas: %d\n", arenas);
        std::exit(arenas <= vidrella::app::kAllocatorArenas ? 0 : 1);
      },
      testing::ExitedWithCode(0), "arenas: [12]\n");
}

TEST_F(AllocatorTuning, AnOperatorsOwnSettingWins) {
  // The variable is set here too late for glibc, which reads it at start, so glibc's own default shows
  // that the program left the arenas alone: each thread has an arena of its own.
  EXPECT_EXIT(
      {
        setenv("MALLOC_ARENA_MAX", "6", 1);
        vidrella::app::tuneAllocator();
        int arenas = arenasAfterThreadsAllocateAtOnce();
        std::fprintf(stderr, "arenas: %d\n", arenas);
        std::exit(arenas > vidrella::app::kAllocatorArenas ? 0 : 1);
      },
      testing::ExitedWithCode(0), "arenas: [3-9]\n");
}

// A block of the size of a large page message, allocated after a larger one was freed: glibc alone
// would cut it from an arena (and a small block that stays after it would keep those pages).
bool largeBlockHasPagesOfItsOwn() {
  std::free(kept(std::malloc(4 << 20)));
  void* block = kept(std::malloc(512 * 1024));
  bool own = mallinfo2().hblks > 0;
  std::free(block);
  return own;
}

TEST_F(AllocatorTuning, ALargeBlockGetsPagesOfItsOwnAfterALargerOneWasFreed) {
  EXPECT_EXIT(
      {
        vidrella::app::tuneAllocator();
        std::exit(largeBlockHasPagesOfItsOwn() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(largeBlockHasPagesOfItsOwn() ? 1 : 0), testing::ExitedWithCode(0), "")
      << "without the tuning glibc raises the threshold (this case would not show the difference)";
}

std::size_t anonymousKb() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind("Anonymous:", 0) == 0) return std::stoul(line.substr(10));
  return 0;
}

// Small blocks freed around a few that stay: glibc keeps those pages until they are handed back.
TEST_F(AllocatorTuning, FreePagesBetweenBlocksThatStayGoBack) {
  EXPECT_EXIT(
      {
        vidrella::app::tuneAllocator();
        constexpr int kBlocks = 16384;  // 64 MB of 4 KB blocks, one in 256 kept
        std::vector<void*> blocks(kBlocks);
        for (auto& block : blocks) std::memset(block = kept(std::malloc(4096)), 1, 4096);
        for (int i = 0; i < kBlocks; ++i)
          if (i % 256 != 255) std::free(blocks[i]);
        std::size_t held = anonymousKb();
        vidrella::app::giveBackFreePages();
        std::size_t after = anonymousKb();
        std::fprintf(stderr, "anonymous %zu -> %zu kB\n", held, after);
        std::exit(held > 48 * 1024 && after + 32 * 1024 < held ? 0 : 1);
      },
      testing::ExitedWithCode(0), "anonymous");
}

#endif

#if defined(__GLIBC__)

struct StartCase {
  const char* name;
  std::optional<std::string> tunables;  // the GLIBC_TUNABLES the program is started with
  const char* caches;                   // what the program then runs with
};

// The probe starts itself again as the program does; its output says what it ended up running with.
std::string probeOutput(const StartCase& start) {
  std::string command = "env -i ";
  if (start.tunables) command += "GLIBC_TUNABLES='" + *start.tunables + "' ";
  command += std::string(VIDRELLA_ALLOCATOR_PROBE) + " 'two words' --x=1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  return output;
}

TEST(AllocatorStart, RunsWithTheThreadCachesOffAndGivesItsChildrenTheEnvironmentItWasGiven) {
  const StartCase cases[] = {
      {"no tunables", std::nullopt, "off"},
      {"empty tunables", "", "off"},
      {"other tunables", "glibc.malloc.arena_max=3", "off"},
      {"the operator's own cache setting", "glibc.malloc.tcache_count=5", "on"},
  };
  for (const StartCase& start : cases) {
    SCOPED_TRACE(start.name);
    std::string output = probeOutput(start);
    EXPECT_NE(output.find(std::string("caches: ") + start.caches + "\n"), std::string::npos) << output;
    std::string tunables = start.tunables ? *start.tunables : "(unset)";
    EXPECT_NE(output.find("tunables: " + tunables + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("argument: two words\nargument: --x=1\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("environment: VIDRELLA_"), std::string::npos) << output;
  }
}

#endif

}  // namespace
