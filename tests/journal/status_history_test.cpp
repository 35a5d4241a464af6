/*
 * Checks that the status history keeps the last few lines of each account, oldest first, while it
 * passes every line on to another log. The collecting log below stands behind the history and
 * shows what was passed on, and in which order.
 */
#include "journal/status_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vidrella::journal {
namespace {

class Collected final : public run::RunLog {
 public:
  void line(std::string_view cacheId, std::string_view text) override {
    lines.push_back(std::string(cacheId) + ":" + std::string(text));
  }
  std::vector<std::string> lines;
};

TEST(StatusHistoryTest, KeepsEachAccountsLastLinesOldestFirstAndPassesEveryLineOn) {
  Collected printed;
  StatusHistory history(&printed, 3);
  EXPECT_TRUE(history.lastOf("101").empty());
  history.line("101", "a");
  history.line("102", "x");
  history.line("101", "b");
  EXPECT_EQ(history.lastOf("101"), (std::vector<std::string>{"a", "b"}));
  // Lines of every length go round the slots, a longer one over a shorter one and back.
  const std::vector<std::string> more{"c", std::string(200, 'd'), "e", "f", std::string(40, 'g')};
  for (const std::string& text : more) history.line("101", text);
  // Account 101 wrote seven lines, of which the last three remain.
  EXPECT_EQ(history.lastOf("101"), (std::vector<std::string>{"e", "f", std::string(40, 'g')}));
  EXPECT_EQ(history.lastOf("102"), std::vector<std::string>{"x"});
  // Seven lines of 101 and one of 102 were passed on, including those already overwritten.
  EXPECT_EQ(printed.lines.size(), 8u);
  EXPECT_EQ(printed.lines[1], "102:x");
}

TEST(StatusHistoryTest, KeepingNoLinesStillPassesThemOn) {
  Collected printed;
  StatusHistory history(&printed, 0);
  history.line("101", "a");
  EXPECT_TRUE(history.lastOf("101").empty());
  EXPECT_EQ(printed.lines, std::vector<std::string>{"101:a"});
}

}  // namespace
}  // namespace vidrella::journal
