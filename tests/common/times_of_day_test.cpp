// Lists of times of the day as the operator writes them.

#include "common/times_of_day.h"

#include <gtest/gtest.h>

namespace vidrella {
namespace {

// Times come back as minutes since midnight: 12:30 is 12 * 60 + 30 = 750. They are sorted and
// freed of duplicates, whatever order they were written in, and spaces, commas and full-width
// commas separate them.
TEST(TimesOfDayTest, ReadsTimesOrRefusesWithTheToken) {
  struct Case {
    const char* text;
    std::vector<int> minutes;
    // One bad token empties the whole list, even when a good time stands before it, and the error
    // quotes that token.
    const char* badToken;  // nullptr: read
  } cases[] = {
      {"09:00 12:30 18:00", {540, 750, 1080}, nullptr},
      {"18:00,9:05，  00:00", {0, 545, 1080}, nullptr},
      {"12:00 12:00", {720}, nullptr},
      {"", {}, nullptr},
      {"   ", {}, nullptr},
      {"23:59", {1439}, nullptr},
      {"24:00", {}, "24:00"},
      {"09:60", {}, "09:60"},
      {"9", {}, "9"},
      {"09:0", {}, "09:0"},
      {"09:00 abc", {}, "abc"},
      {"-1:00", {}, "-1:00"},
      {"09.00", {}, "09.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TimesOfDay times = parseTimesOfDay(c.text);
    EXPECT_EQ(times.minutes, c.minutes);
    if (c.badToken)
      EXPECT_NE(times.error.find(c.badToken), std::string::npos) << times.error;
    else
      EXPECT_EQ(times.error, "");
  }
  // The message names the field it concerns; an empty string means there is no problem.
  EXPECT_NE(timesProblem("编辑框_发布时段", "25:00").find("编辑框_发布时段"), std::string::npos);
  EXPECT_EQ(timesProblem("编辑框_发布时段", "09:00"), "");
}

}  // namespace
}  // namespace vidrella
