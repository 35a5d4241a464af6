// glibc's malloc as the program tunes it: it starts with the threads' caches off and gives its children
// the environment it was given; threads that allocate at once share the capped number of arenas; a large
// block gets pages of its own even after a larger one was freed; free pages between blocks that stay go
// back. Each case runs in the allocator probe, a process of its own built without the sanitizers.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

#if defined(__GLIBC__)

// The probe's output for a case, started with only the given environment.
std::string probe(const std::string& arguments, const std::string& environment = "") {
  std::string command = "env -i " + environment + " " + VIDRELLA_ALLOCATOR_PROBE + " " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  return output;
}

// The number after `label` in the output, -1 when it is not there.
long long figure(const std::string& output, const std::string& label, int nth = 0) {
  std::size_t at = output.find(label);
  if (at == std::string::npos) return -1;
  const char* text = output.c_str() + at + label.size();
  char* end = nullptr;
  long long value = -1;
  for (int i = 0; i <= nth; ++i) {
    value = std::strtoll(text, &end, 10);
    if (end == text) return -1;
    text = end;
  }
  return value;
}

struct StartCase {
  const char* name;
  std::optional<std::string> tunables;  // the GLIBC_TUNABLES the program is started with
  const char* caches;                   // what the program then runs with
};

TEST(AllocatorStart, RunsWithTheThreadCachesOffAndGivesItsChildrenTheEnvironmentItWasGiven) {
  const StartCase cases[] = {
      {"no tunables", std::nullopt, "off"},
      {"empty tunables", "", "off"},
      {"other tunables", "glibc.malloc.arena_max=3", "off"},
      {"the operator's own cache setting", "glibc.malloc.tcache_count=5", "on"},
  };
  for (const StartCase& start : cases) {
    SCOPED_TRACE(start.name);
    std::string output =
        probe("start 'two words' --x=1", start.tunables ? "GLIBC_TUNABLES='" + *start.tunables + "'" : "");
    EXPECT_NE(output.find(std::string("caches: ") + start.caches + "\n"), std::string::npos) << output;
    std::string tunables = start.tunables ? *start.tunables : "(unset)";
    EXPECT_NE(output.find("tunables: " + tunables + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("argument: two words\nargument: --x=1\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("environment: VIDRELLA_"), std::string::npos) << output;
  }
}

TEST(AllocatorTuning, ThreadsShareTheCappedArenasUnlessTheOperatorSetsTheirNumber) {
  std::string tuned = probe("arenas tuned");
  EXPECT_GE(figure(tuned, "arenas: "), 1) << tuned;
  EXPECT_LE(figure(tuned, "arenas: "), 2) << tuned;
  // The operator's variable, set too late for glibc, shows that the program left the arenas alone:
  // glibc gives each thread an arena of its own.
  std::string chosen = probe("arenas operator");
  EXPECT_GT(figure(chosen, "arenas: "), 2) << chosen;
}

TEST(AllocatorTuning, ALargeBlockGetsPagesOfItsOwnAfterALargerOneWasFreed) {
  EXPECT_EQ(probe("large-block tuned"), "own pages: yes\n");
  EXPECT_EQ(probe("large-block as-is"), "own pages: no\n")
      << "without the tuning glibc raises the threshold (this case would not show the difference)";
}

TEST(AllocatorTuning, FreePagesBetweenBlocksThatStayGoBack) {
  std::string output = probe("give-back");
  long long held = figure(output, "anonymous: ");
  long long after = figure(output, "anonymous: ", 1);
  EXPECT_GT(held, 48 * 1024) << output;
  EXPECT_GE(after, 0) << output;
  EXPECT_LT(after + 32 * 1024, held) << output;
}

#endif

}  // namespace
