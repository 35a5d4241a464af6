// Cookies taken from response headers and merged with the sent ones.

#include "net/cookies.h"

#include <gtest/gtest.h>

namespace vidrella::net {
namespace {

TEST(CookieMerge, ReceivedFirstThenUntouchedSentOnes) {
  struct Case {
    const char* sent;
    const char* received;
    const char* merged;
  };
  const Case cases[] = {
      {"a=0; b=2", "a=1", "a=1; b=2"},
      {"a=0; b=2", "", "a=0; b=2"},
      {"", "a=1; c=3", "a=1; c=3"},
      {"a=0; c=3", "c=deleted", "a=0"},
      {"a=0;", "b=1", "b=1; a=0"},               // a trailing ";" ends the last entry
      {"  a=0; b=2  ", "x=1", "x=1; a=0; b=2"},  // texts are trimmed
      {"A=0", "a=1", "a=1; A=0"},                // names are case-sensitive
      {"a =0", "a=1", "a=1"},                    // names are trimmed
      {"flag; b=2", "flag", "flag; b=2"},        // an entry without "=" is its own name
      {"x=1; x=1", "", "x=1"},
      {"", "y=1; y=1", "y=1"},  // exact repetitions go
      {"a=deleted", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mergeCookies(c.sent, c.received), c.merged) << c.sent << " + " << c.received;
}

TEST(ResponseHeaders, SetCookieSpelledExactlyYieldsNameAndValue) {
  ResponseHeaderFacts facts = scanResponseHeaders(
      "HTTP/1.1 200 OK\r\n"
      "Set-Cookie: a=1; Path=/; HttpOnly\r\n"
      "set-cookie: ignored=1\r\n"
      "SET-COOKIE: ignored=2\r\n"
      "Set-Cookie:nospace=1\r\n"
      "Set-Cookie:  b=2  \r\n"
      "\r\n");
  EXPECT_EQ(facts.cookies, "a=1; b=2");
  EXPECT_FALSE(facts.location.has_value());
}

TEST(ResponseHeaders, LocationInAnyCase) {
  EXPECT_EQ(scanResponseHeaders("HTTP/1.1 302 Found\r\nLOCATION: /x?y=1\r\n\r\n").location, "/x?y=1");
  EXPECT_EQ(scanResponseHeaders("HTTP/1.1 302 Found\r\nlocation: http://h/\r\n\r\n").location, "http://h/");
  EXPECT_FALSE(
      scanResponseHeaders("HTTP/1.1 302 Found\r\nContent-Location: /x\r\n\r\n").location.has_value());
}

}  // namespace
}  // namespace vidrella::net
