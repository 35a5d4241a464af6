// The faults' state on its own: the seeded draws, the verification of each account and the logout
// fault's count.

#include "practice/fault_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vidrella::practice {
namespace {

std::string draws(PracticeFaultState& state, int n) {
  std::string seen;
  for (int i = 0; i < n; ++i) seen += state.draw(0.5) ? 'x' : '.';
  return seen;
}

TEST(PracticeFaultStateTest, ASeedRepeatsItsDrawsAndARateOfZeroTakesNoneOfThem) {
  PracticeFaultState plain(7), withFaultsOff(7);
  const std::string first = draws(plain, 64);
  EXPECT_NE(first.find('x'), std::string::npos);
  EXPECT_NE(first.find('.'), std::string::npos);

  // Faults switched off in between change nothing of the others' draws.
  std::string between;
  for (int i = 0; i < 64; ++i) {
    EXPECT_FALSE(withFaultsOff.draw(0));
    EXPECT_EQ(nlohmann::json::parse(withFaultsOff.pageFaultsJson(PracticeFaults{})),
              nlohmann::json({{"hiddenList", false}, {"publishClicks", 0}}));
    between += draws(withFaultsOff, 1);
  }
  EXPECT_EQ(between, first);

  plain.reseed(7);
  EXPECT_EQ(draws(plain, 64), first);
  plain.reseed(8);
  EXPECT_NE(draws(plain, 64), first);
}

TEST(PracticeFaultStateTest, PageFaultsAreDrawnForEachLoad) {
  PracticeFaultState state(1);
  PracticeFaults faults;
  faults.hiddenList = 1;
  faults.dialog = 1;
  faults.publishClicks = 3;
  for (int i = 0; i < 20; ++i) {
    const auto json = nlohmann::json::parse(state.pageFaultsJson(faults));
    EXPECT_EQ(json["hiddenList"], true);
    EXPECT_EQ(json["publishClicks"], 3);
    const std::string step = json["dialog"]["step"], kind = json["dialog"]["kind"];
    EXPECT_TRUE(step == "loaded" || step == "file" || step == "cover" || step == "publish") << step;
    EXPECT_TRUE(kind == "alert" || kind == "confirm") << kind;
  }
}

// 'v' for a load that shows the verification, '.' for one that shows the page.
std::string loads(PracticeFaultState& state, const std::string& nickname, int every, int n) {
  std::string seen;
  for (int i = 0; i < n; ++i) seen += state.verificationDue(nickname, every) ? 'v' : '.';
  return seen;
}

TEST(PracticeFaultStateTest, AVerificationComesAtEveryNthLoadOfAnAccountAndStaysUntilSolved) {
  PracticeFaultState state(1);
  state.solveVerification("阿美");  // nothing to solve: nothing changes
  EXPECT_EQ(loads(state, "阿强", 3, 5), "..vvv");
  EXPECT_EQ(loads(state, "阿美", 3, 3), "..v");
  state.solveVerification("阿强");
  EXPECT_EQ(loads(state, "阿强", 3, 4), "...v");
  EXPECT_EQ(loads(state, "阿美", 3, 1), "v");

  // With every load due, a solved puzzle lets one load through.
  EXPECT_EQ(loads(state, "阿华", 1, 2), "vv");
  state.solveVerification("阿华");
  EXPECT_EQ(loads(state, "阿华", 1, 2), ".v");
  // Switched off, no load asks and none counts.
  EXPECT_EQ(loads(state, "阿龙", 0, 4), "....");
  EXPECT_EQ(loads(state, "阿龙", 2, 2), ".v");
}

TEST(PracticeFaultStateTest, TheLogoutFaultEndsTheLoginOfEveryNthPublication) {
  PracticeFaultState state(1);
  EXPECT_FALSE(state.endsLogin("token-a", 2));
  EXPECT_TRUE(state.endsLogin("token-b", 2));
  EXPECT_FALSE(state.endsLogin("token-a", 2));
  EXPECT_TRUE(state.endsLogin("token-c", 2));
  EXPECT_FALSE(state.loginLost("token-a"));
  EXPECT_TRUE(state.loginLost("token-b"));
  EXPECT_TRUE(state.loginLost("token-c"));

  for (int i = 0; i < 4; ++i) EXPECT_FALSE(state.endsLogin("token-d", 0));
  EXPECT_FALSE(state.loginLost("token-d"));
  // A browser without a login has lost none.
  EXPECT_TRUE(state.endsLogin("", 1));
  EXPECT_FALSE(state.loginLost(""));
}

}  // namespace
}  // namespace vidrella::practice
