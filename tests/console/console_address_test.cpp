// The console's address as written, and the refusal of a network address without a password.

#include "console/console_address.h"

#include <gtest/gtest.h>

namespace vidrella::console {
namespace {

TEST(ConsoleAddress, WrittenFormsGiveHostAndPort) {
  struct Case {
    std::string_view text, host;
    int port;
    bool loopback, anyAddress;
  };
  const Case cases[] = {
      {"8080", "127.0.0.1", 8080, true, false},
      {" 8080 ", "127.0.0.1", 8080, true, false},
      {"127.0.0.1:1", "127.0.0.1", 1, true, false},
      {"0.0.0.0:8080", "0.0.0.0", 8080, false, true},
      {"192.168.1.20:65535", "192.168.1.20", 65535, false, false},
      {"[::1]:9000", "::1", 9000, true, false},
      {"[::]:9000", "::", 9000, false, true},
      {"[fe80::1%eth0]:9000", "", 0, false, false},
      {"localhost:80", "localhost", 80, true, false},
      {"studio-pc.lan:8443", "studio-pc.lan", 8443, false, false},
  };
  for (const Case& c : cases) {
    const ParsedConsoleAddress parsed = parseConsoleAddress(c.text);
    if (c.host.empty()) {
      EXPECT_FALSE(parsed.address) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed.address) << c.text << ": " << parsed.problem;
    EXPECT_EQ(parsed.address->host, c.host) << c.text;
    EXPECT_EQ(parsed.address->port, c.port) << c.text;
    EXPECT_EQ(parsed.address->loopback(), c.loopback) << c.text;
    EXPECT_EQ(parsed.address->anyAddress(), c.anyAddress) << c.text;
  }
  EXPECT_EQ(parseConsoleAddress("[::1]:9000").address->url(true), "https://[::1]:9000/");
  EXPECT_EQ(parseConsoleAddress("8080").address->url(false), "http://127.0.0.1:8080/");
}

TEST(ConsoleAddress, BadTextsAreRefusedWithTheTextAndTheForm) {
  for (const std::string_view text :
       {"", "   ", "0", "65536", "80a", "host:", ":8080", "::1:8080", "[::1]", "[::1]8080", "[::1:8080",
        "[host]:8080", "a b:8080", "user@host:8080", "http://host:8080", "host/x:8080", "-host:8080"}) {
    const ParsedConsoleAddress parsed = parseConsoleAddress(text);
    EXPECT_FALSE(parsed.address) << text;
    EXPECT_NE(parsed.problem.find("控制台地址无效"), std::string::npos) << text;
    EXPECT_NE(parsed.problem.find("[地址:]端口"), std::string::npos) << parsed.problem;
  }
}

TEST(ConsoleAddress, OnlyThisMachineServesWithoutAPassword) {
  for (const std::string_view text : {"8080", "[::1]:8080", "localhost:8080", "127.0.0.2:8080"})
    EXPECT_EQ(consoleAddressRefusal(*parseConsoleAddress(text).address, false), "") << text;
  for (const std::string_view text : {"0.0.0.0:8080", "[::]:8080", "192.168.1.20:8080", "studio-pc:8080"}) {
    const ConsoleAddress address = *parseConsoleAddress(text).address;
    const std::string refusal = consoleAddressRefusal(address, false);
    EXPECT_NE(refusal.find("没有设置控制台密码"), std::string::npos) << text << ": " << refusal;
    EXPECT_NE(refusal.find(address.authority()), std::string::npos) << refusal;
    EXPECT_EQ(consoleAddressRefusal(address, true), "") << text;
  }
}

}  // namespace
}  // namespace vidrella::console
