#include "common/web_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vidrella {
namespace {

using Text = std::optional<std::string>;

TEST(WebAddressTest, TakesAddressesApartAsWrittenAndPrintsThemBack) {
  struct Case {
    const char* text;
    const char* scheme;
    Text user, password;
    const char* host;
    bool bracketed;
    Text port;
    const char* path;
    Text query, fragment;
    int portOrDefault;
  };
  const Case cases[] = {
      {"https://mp.sohu.com", "https", {}, {}, "mp.sohu.com", false, {}, "", {}, {}, 443},
      {"HTTP://Host:8080/wd/hub", "http", {}, {}, "Host", false, "8080", "/wd/hub", {}, {}, 8080},
      {"ws://127.0.0.1:9222/devtools/browser/x?token=1#f",
       "ws",
       {},
       {},
       "127.0.0.1",
       false,
       "9222",
       "/devtools/browser/x",
       "token=1",
       "f",
       9222},
      {"wss://h?q", "wss", {}, {}, "h", false, {}, "", "q", {}, 443},
      {"http://[::1]:3128", "http", {}, {}, "::1", true, "3128", "", {}, {}, 3128},
      {"http://[fe80::1]/", "http", {}, {}, "fe80::1", true, {}, "/", {}, {}, 80},
      {"http://u%40x:p:w@h:1", "http", "u%40x", "p:w", "h", false, "1", "", {}, {}, 1},
      {"http://a@b@h", "http", "a@b", {}, "h", false, {}, "", {}, {}, 80},
      {"http://@h:", "http", "", {}, "h", false, "", "", {}, {}, 0},
      {"socks5://h:99999", "socks5", {}, {}, "h", false, "99999", "", {}, {}, 0},
      {"ftp://h/a#b?c", "ftp", {}, {}, "h", false, {}, "/a", {}, "b?c", 0},
      {"://h:1:2", "", {}, {}, "h", false, "1:2", "", {}, {}, 0},
      {"http://", "http", {}, {}, "", false, {}, "", {}, {}, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<WebAddress> address = WebAddress::parse(c.text);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->scheme, c.scheme);
    EXPECT_EQ(address->user, c.user);
    EXPECT_EQ(address->password, c.password);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->bracketed, c.bracketed);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->path, c.path);
    EXPECT_EQ(address->query, c.query);
    EXPECT_EQ(address->fragment, c.fragment);
    EXPECT_EQ(address->hostFault, HostFault::None);
    EXPECT_EQ(address->portOrDefault(), c.portOrDefault);
    const std::string kept = address->printed(Credentials::Kept);
    const std::optional<WebAddress> again = WebAddress::parse(kept);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->printed(Credentials::Kept), kept);
  }
}

TEST(WebAddressTest, PrintsTheCredentialsKeptMaskedOrDropped) {
  const std::optional<WebAddress> address = WebAddress::parse("https://bob:secret@[::1]:8443/p?q=1#f");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->printed(Credentials::Kept), "https://bob:secret@[::1]:8443/p?q=1#f");
  EXPECT_EQ(address->printed(Credentials::Masked), "https://bob:***@[::1]:8443/p?q=1#f");
  EXPECT_EQ(address->printed(), "https://[::1]:8443/p?q=1#f");
  EXPECT_EQ(address->authority(), "[::1]:8443");
  EXPECT_TRUE(address->onThisMachine());
}

TEST(WebAddressTest, RefusesTextWithoutSchemeAndNamesWhatKeptTheHostFromBeingRead) {
  EXPECT_FALSE(WebAddress::parse("mp.sohu.com/x").has_value());
  EXPECT_FALSE(WebAddress::parse("").has_value());
  const struct {
    const char* text;
    HostFault fault;
  } cases[] = {{"http://[::1", HostFault::UnclosedBracket},
               {"http://[::1/x", HostFault::UnclosedBracket},
               {"http://[::1]x:80", HostFault::TextAfterBracket}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<WebAddress> address = WebAddress::parse(c.text);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->hostFault, c.fault);
    EXPECT_EQ(address->scheme, "http");
  }
}

TEST(WebAddressTest, PortsAndUserInfoEscapes) {
  EXPECT_EQ(portNumber("1"), 1);
  EXPECT_EQ(portNumber("65535"), 65535);
  for (const char* bad : {"", "0", "65536", "000080", "8a", "-1", "+80", " 80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(portNumber(bad).has_value());
  }
  EXPECT_EQ(percentDecoded("a%3Ab%40c%2f%25"), "a:b@c/%");
  for (const char* bad : {"%", "%4", "%zz", "a%g1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(percentDecoded(bad).has_value());
  }
  const std::string odd = "u:@/%# \x01\xe4\xb8\xad";
  EXPECT_EQ(percentEncodedUserInfo(odd), "u%3A%40%2F%25%23%20%01\xe4\xb8\xad");
  EXPECT_EQ(percentDecoded(percentEncodedUserInfo(odd)), odd);
  EXPECT_EQ(hostInAddress("::1"), "[::1]");
  EXPECT_EQ(hostInAddress("h.example"), "h.example");
}

}  // namespace
}  // namespace vidrella
