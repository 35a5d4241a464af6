/*
 * Feeds comma-separated lists of key=value entries to the fault parser and checks what comes back.
 * A good list gives a set of faults in which entries that are not mentioned keep their defaults,
 * and a bad one gives no value and fills the error text instead. The tests go from a list with all
 * its values checked, through the defaults, to a table of refused lists.
 */
#include "practice/practice_faults.h"

#include <gtest/gtest.h>

namespace vidrella::practice {
namespace {

using namespace std::chrono_literals;

TEST(PracticeFaultsTest, ReadsEveryEntry) {
  std::string error;
  const auto faults = parsePracticeFaults(
      "slow=0.5,slow-seconds=7,http500=1,stall=.25,stall-percent=60,spinner=0,spinner-seconds=90,"
      "hidden-list=1.0,dialog=0.3,logout=2,query=1,quota=3,publish-clicks=2,verify=4,seed=42",
      error);
  ASSERT_TRUE(faults) << error;
  EXPECT_DOUBLE_EQ(faults->slow, 0.5);
  EXPECT_EQ(faults->slowTime, 7s);
  EXPECT_DOUBLE_EQ(faults->http500, 1);
  // A fraction may leave out its leading zero, but a lone point is refused further down.
  EXPECT_DOUBLE_EQ(faults->stall, 0.25);
  EXPECT_EQ(faults->stallPercent, 60);
  EXPECT_DOUBLE_EQ(faults->spinner, 0);
  EXPECT_EQ(faults->spinnerTime, 90s);
  EXPECT_DOUBLE_EQ(faults->hiddenList, 1);
  EXPECT_DOUBLE_EQ(faults->dialog, 0.3);
  EXPECT_EQ(faults->logout, 2);
  EXPECT_DOUBLE_EQ(faults->query, 1);
  EXPECT_EQ(faults->quota, 3);
  EXPECT_EQ(faults->publishClicks, 2);
  EXPECT_EQ(faults->verify, 4);
  EXPECT_EQ(faults->seed, 42u);
  EXPECT_TRUE(faults->any());
}

TEST(PracticeFaultsTest, DefaultsHoldForWhatIsNotGiven) {
  std::string error;
  const auto faults = parsePracticeFaults("stall=1", error);
  ASSERT_TRUE(faults) << error;
  EXPECT_EQ(faults->stallPercent, 40);
  EXPECT_EQ(faults->slowTime, 3s);
  EXPECT_EQ(faults->spinnerTime, 60s);
  EXPECT_EQ(faults->seed, 1u);
  EXPECT_EQ(faults->logout, 0);
  EXPECT_FALSE(PracticeFaults().any());
  // A seed breaks nothing by itself, so a list with only a seed does not count as having faults.
  EXPECT_FALSE(parsePracticeFaults("seed=9", error)->any());

  // Scaling shortens the waiting times: 3 s times 0.01 is 30 ms, and 60 s becomes 600 ms.
  const PracticeFaults scaled = faults->scaledBy(0.01);
  EXPECT_EQ(scaled.slowTime, 30ms);
  EXPECT_EQ(scaled.spinnerTime, 600ms);
}

TEST(PracticeFaultsTest, RefusesBadListsNamingTheEntry) {
  struct Case {
    const char* list;
    const char* named;  // the message names this
  };
  // Rates are plain decimals from 0 to 1 without exponent, sign or spaces. Counts must be whole
  // and start at 1, so logout=0 is refused although 0 is the default. A stall at 100 percent is
  // refused, as is a number too large to hold. For a key given twice, the message names the second
  // entry.
  const Case cases[] = {
      {"slow=0.5,,http500=1", "empty entry"},
      {"slow=0.5,", "empty entry"},
      {",slow=0.5", "empty entry"},
      {"slowly=1", "\"slowly=1\""},
      {"Slow=1", "\"Slow=1\""},
      {"slow", "\"slow\""},
      {"slow=", "\"slow=\""},
      {"slow=1.5", "\"slow=1.5\""},
      {"slow=-0.1", "\"slow=-0.1\""},
      {"slow=abc", "\"slow=abc\""},
      {"slow=.", "\"slow=.\""},
      {"slow=0.5.1", "\"slow=0.5.1\""},
      {"slow=1e-1", "\"slow=1e-1\""},
      {"slow= 0.5", "\"slow= 0.5\""},
      {"logout=0", "\"logout=0\""},
      {"logout=1.5", "\"logout=1.5\""},
      {"quota=-1", "\"quota=-1\""},
      {"publish-clicks=x", "\"publish-clicks=x\""},
      {"verify=99999999999999999999", "\"verify=99999999999999999999\""},
      {"stall-percent=100", "\"stall-percent=100\""},
      {"slow-seconds=2.5", "\"slow-seconds=2.5\""},
      {"seed=-3", "\"seed=-3\""},
      {"slow=0.1,slow=0.2", "\"slow=0.2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string error;
    EXPECT_FALSE(parsePracticeFaults(c.list, error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    // The message has to stay on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace vidrella::practice
