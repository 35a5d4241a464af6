#include "grid/grid_address.h"

#include <gtest/gtest.h>

#include "grid/grid_client.h"

namespace vidrella::grid {
namespace {

struct GoodAddress {
  const char* text;
  const char* scheme;
  const char* host;
  int port;
  const char* prefix;
  const char* user;
  const char* password;
  const char* printable;
};

TEST(GridAddressTest, AcceptsTheOperatorsForms) {
  const GoodAddress cases[] = {
      {"http://127.0.0.1:4444", "http", "127.0.0.1", 4444, "", "", "", "http://127.0.0.1:4444"},
      {"  HTTP://Grid.Example.com:4444/  ", "http", "grid.example.com", 4444, "", "", "",
       "http://grid.example.com:4444"},
      {"http://grid:4444/wd/hub/", "http", "grid", 4444, "/wd/hub", "", "", "http://grid:4444/wd/hub"},
      {"https://grid.example.com", "https", "grid.example.com", 443, "", "", "",
       "https://grid.example.com:443"},
      {"http://grid", "http", "grid", 80, "", "", "", "http://grid:80"},
      {"https://ops:s3cret@grid.example.com/selenium", "https", "grid.example.com", 443, "/selenium", "ops",
       "s3cret", "https://ops:***@grid.example.com:443/selenium"},
      {"http://ops:p%40ss%3Aword@localhost:4444", "http", "localhost", 4444, "", "ops", "p@ss:word",
       "http://ops:***@localhost:4444"},
      {"http://ops:pw@127.0.0.2:4444", "http", "127.0.0.2", 4444, "", "ops", "pw",
       "http://ops:***@127.0.0.2:4444"},
      {"http://[::1]:4444", "http", "::1", 4444, "", "", "", "http://[::1]:4444"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error = "stale";
    const auto address = GridAddress::parse(c.text, error);
    ASSERT_TRUE(address.has_value()) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(address->scheme, c.scheme);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->pathPrefix, c.prefix);
    EXPECT_EQ(address->user, c.user);
    EXPECT_EQ(address->password, c.password);
    EXPECT_EQ(address->printable(), c.printable);
    EXPECT_EQ(address->printable().find(std::string(c.password).empty() ? "\x01" : c.password),
              std::string::npos);
  }
}

TEST(GridAddressTest, RefusesOtherFormsWithoutRepeatingThePassword) {
  const char* const cases[] = {
      "",
      "   ",
      "127.0.0.1:4444",
      "ftp://grid:21",
      "ws://grid:4444",
      "http://",
      "http://:4444",
      "http://grid:0",
      "http://grid:65536",
      "http://grid:44a4",
      "http://grid:",
      "http://grid:4444?token=1",
      "http://grid:4444/wd/hub#top",
      "http://gr id:4444",
      "http://grid:4444/wd hub",
      "http://grid:4444/a//b",
      "http://[::1:4444",
      "http://:secretpw@grid:4444",
      "http://ops:bad%zzsecretpw@localhost:4444",
      // Credentials over plain http to another machine would cross the network in the clear.
      "http://ops:secretpw@grid.example.com:4444",
      "http://ops:secretpw@10.0.0.5:4444",
      // Names that only look like this machine's address: DNS may resolve them anywhere.
      "http://ops:secretpw@127.0.0.1.5:4444",
      "http://ops:secretpw@127.0.0.1.example.com:4444",
      "http://ops:secretpw@localhost.:4444",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(GridAddress::parse(text, error).has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("secretpw"), std::string::npos);
  }
  std::string error;
  GridAddress::parse("http://ops:secretpw@grid.example.com:4444", error);
  EXPECT_NE(error.find("https"), std::string::npos) << error;
}

TEST(GridAddressTest, WebSocketHeadersCarryTheCredentialsOnlyWhenGiven) {
  std::string error;
  const auto withCredentials = GridAddress::parse("https://Aladdin:open%20sesame@grid.example.com", error);
  ASSERT_TRUE(withCredentials.has_value()) << error;
  const auto headers = GridClient(*withCredentials).webSocketHeaders();
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].first, "Authorization");
  EXPECT_EQ(headers[0].second, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");

  const auto without = GridAddress::parse("http://grid:4444", error);
  ASSERT_TRUE(without.has_value()) << error;
  EXPECT_TRUE(GridClient(*without).webSocketHeaders().empty());
}

TEST(GridAddressTest, GridErrorTextGivesTheFirstLineOfTheWebDriverMessage) {
  EXPECT_EQ(
      gridErrorText(500, R"({"value":{"error":"session not created","message":"No nodes\nHost info"}})"),
      "session not created: No nodes");
  EXPECT_EQ(gridErrorText(502, "<html>Bad gateway</html>"), "HTTP 502");
}

}  // namespace
}  // namespace vidrella::grid
