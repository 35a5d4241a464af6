// Sessions and login bans in virtual time.

#include "console/sessions.h"

#include <gtest/gtest.h>

#include <set>

#include "virtual_clock.h"

namespace vidrella::console {
namespace {

using namespace std::chrono_literals;

TEST(LoginBans, FiveFailuresBanForTenMinutesAndASuccessBeforeStartsTheCountAgain) {
  VirtualClock clock;
  LoginBans bans(clock);
  for (int i = 0; i < 4; ++i) bans.failed("10.0.0.5");
  EXPECT_FALSE(bans.banned("10.0.0.5"));
  bans.succeeded("10.0.0.5");
  for (int i = 0; i < 4; ++i) bans.failed("10.0.0.5");
  EXPECT_FALSE(bans.banned("10.0.0.5")) << "the success before cleared the first four";
  bans.failed("10.0.0.5");
  EXPECT_TRUE(bans.banned("10.0.0.5"));
  EXPECT_FALSE(bans.banned("10.0.0.6")) << "a ban is the client's own";
  bans.succeeded("10.0.0.5");  // a right password during the ban does not lift it
  clock.advance(10min - 1ms);
  EXPECT_TRUE(bans.banned("10.0.0.5"));
  clock.advance(1ms);
  EXPECT_FALSE(bans.banned("10.0.0.5"));
  bans.failed("10.0.0.5");
  EXPECT_FALSE(bans.banned("10.0.0.5")) << "after the ban the count starts again";
}

TEST(LoginBans, ManyFailingAddressesNeverForgetARunningBan) {
  VirtualClock clock;
  LoginBans bans(clock);
  for (int i = 0; i < LoginBans::kFailuresBeforeBan; ++i) bans.failed("10.0.0.5");
  for (std::size_t i = 0; i < 2 * LoginBans::kMostClients; ++i) bans.failed("10.1." + std::to_string(i));
  EXPECT_TRUE(bans.banned("10.0.0.5"));
}

TEST(SessionStore, TokensAreRandomAndASessionEndsAfterItsIdleTime) {
  VirtualClock clock;
  SessionStore sessions(clock, 30min);
  const std::optional<Session> first = sessions.open();
  const std::optional<Session> second = sessions.open();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->token.size(), 32u);  // 128 bits as hex
  EXPECT_NE(first->token, second->token);
  EXPECT_NE(first->csrf, first->token);
  EXPECT_EQ(sessions.find(first->token)->csrf, first->csrf);
  EXPECT_FALSE(sessions.find(""));
  EXPECT_FALSE(sessions.find(first->token.substr(1)));

  clock.advance(29min);
  EXPECT_TRUE(sessions.find(first->token)) << "a use starts its idle time again";
  clock.advance(29min);
  EXPECT_TRUE(sessions.find(first->token));
  EXPECT_FALSE(sessions.find(second->token)) << "idle for 58 minutes";
  sessions.close(first->token);
  EXPECT_FALSE(sessions.find(first->token));
}

TEST(SessionStore, PastTheBoundTheIdlestSessionEnds) {
  VirtualClock clock;
  SessionStore sessions(clock, 30min);
  const Session oldest = *sessions.open();
  clock.advance(1s);
  std::set<std::string> tokens;
  for (std::size_t i = 0; i < SessionStore::kMostSessions; ++i) tokens.insert(sessions.open()->token);
  EXPECT_FALSE(sessions.find(oldest.token));
  for (const std::string& token : tokens) EXPECT_TRUE(sessions.find(token));
}

}  // namespace
}  // namespace vidrella::console
