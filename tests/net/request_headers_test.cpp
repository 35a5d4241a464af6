// The header text a request carries.

#include "net/request_headers.h"

#include <gtest/gtest.h>

namespace vidrella::net {
namespace {

// Only the names are normalised under these options, so the expected strings below hold just what
// the caller passed, with no default lines mixed in.
constexpr HeaderOptions kCallerOnly{.method = 0, .completeHeaders = false, .normaliseNames = true};

TEST(RequestHeaders, NamesGetCapitalInitialsAndLinesWithoutColonGo) {
  // Only the first letter of each dash-separated part is raised and the rest is kept, so
  // "x-ALL-caps" gives "X-ALL-Caps". The name ends at the first colon, which leaves "c:d"
  // untouched, and the last line loses its line break.
  EXPECT_EQ(normaliseHeaderNames("user-agent: a\r\nx-ALL-caps: b\r\nno colon\r\nreferer:c:d\r\n"),
            "User-Agent: a\r\nX-ALL-Caps: b\r\nReferer:c:d");
  EXPECT_EQ(normaliseHeaderNames(""), "");
}

TEST(RequestHeaders, CookiesBecomeOneCookieLine) {
  struct Case {
    const char* extra;
    const char* cookies;
    const char* expected;
  };
  // An added cookie line brings a break before and after it, so even an empty header text yields a
  // leading "\r\n". Without cookies nothing is appended, not even the final break.
  const Case cases[] = {
      {"", "a=1; b=2", "\r\nCookie: a=1; b=2\r\n"},
      {"X-A: 1", "a=1", "X-A: 1\r\nCookie: a=1\r\n"},
      {"", "cookie: a=1", "\r\ncookie: a=1\r\n"},   // a whole line is sent as it stands
      {"cookie: mine=1", "a=1", "Cookie: mine=1"},  // the caller's own Cookie line wins
      {"X-A: 1", "", "X-A: 1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(buildRequestHeaders(c.extra, c.cookies, kCallerOnly), c.expected) << c.extra;
}

TEST(RequestHeaders, KeepAliveLinesGoOnlyWhenTheLastConnectionValueIsKeepAlive) {
  EXPECT_EQ(buildRequestHeaders("Connection: keep-alive\r\nX-A: 1", "a=1", kCallerOnly),
            "X-A: 1\r\nCookie: a=1\r\n");
  EXPECT_EQ(buildRequestHeaders("Connection: close\r\nX-A: 1", "", kCallerOnly),
            "Connection: close\r\nX-A: 1");
  // The value is compared case-sensitively: "Keep-Alive" stays where "keep-alive" was removed.
  EXPECT_EQ(buildRequestHeaders("Connection: Keep-Alive\r\nX-A: 1", "", kCallerOnly),
            "Connection: Keep-Alive\r\nX-A: 1");
}

TEST(RequestHeaders, DefaultsAreAddedOnlyWhenMissingAndInOrder) {
  EXPECT_EQ(buildRequestHeaders("", "", HeaderOptions{}),
            "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
            "Accept: text/html, application/xhtml+xml, */*\r\n"
            "Accept-Encoding: identity\r\n"
            "Accept-Language: zh-cn\r\n"
            "Cache-Control: no-cache");
  // The caller's lines keep their place at the front, and a default counts as present whatever the
  // case of its name. Content-Type appears here because of method 1; the default options above
  // give none.
  EXPECT_EQ(buildRequestHeaders("ACCEPT: */*\r\ncache-control: max-age=0", "", HeaderOptions{.method = 1}),
            "ACCEPT: */*\r\n"
            "Cache-Control: max-age=0\r\n"
            "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
            "Accept-Encoding: identity\r\n"
            "Accept-Language: zh-cn\r\n"
            "Content-Type: application/x-www-form-urlencoded");
}

}  // namespace
}  // namespace vidrella::net
