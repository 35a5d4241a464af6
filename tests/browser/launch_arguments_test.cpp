// The command lines of the driver's browsers, on this machine, elsewhere and for reading a profile's login.

#include "browser/launch_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "browser/cdp_browser_driver.h"

namespace vidrella::browser {
namespace {

bool has(const std::vector<std::string>& arguments, const std::string& argument) {
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

bool hasSwitch(const std::vector<std::string>& arguments, const std::string& prefix) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [&](const std::string& a) { return a.rfind(prefix, 0) == 0; });
}

class LaunchArgumentsTest : public ::testing::Test {
 protected:
  LaunchArgumentsTest() {
    config.headless = false;
    config.noSandbox = false;
    config.extraArguments = {"--lang=zh-CN"};
    account.windowSize = "1200,800";
    account.windowPosition = "1,1";
    account.proxy = ProxySetting{"http://127.0.0.1:3128", "user", "secret", true};
  }

  CdpDriverConfig config;
  LaunchOptions account;
};

TEST_F(LaunchArgumentsTest, ThisMachinesBrowserHasItsProfileWindowAndProxyAddressWithTheStartAddressLast) {
  const LaunchArguments arguments(config);
  const auto line = arguments.forThisMachine("https://mp.sohu.com/add", account, "/run/huancun/tavro1");
  for (const char* expected :
       {"--no-first-run", "--disable-background-networking", "--user-data-dir=/run/huancun/tavro1",
        "--window-size=1200,800", "--window-position=1,1", "--proxy-server=http://127.0.0.1:3128",
        "--proxy-bypass-list=<-loopback>", "--lang=zh-CN"})
    EXPECT_TRUE(has(line, expected)) << expected;
  EXPECT_FALSE(has(line, "--headless"));
  EXPECT_FALSE(has(line, "--no-sandbox"));
  for (const std::string& argument : line) EXPECT_EQ(argument.find("secret"), std::string::npos) << argument;
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line[line.size() - 2], "--");
  EXPECT_EQ(line.back(), "https://mp.sohu.com/add");

  // An address that looks like a switch stays an address; none opens an empty page; no profile, no folder.
  EXPECT_EQ(arguments.forThisMachine("--renderer-cmd-prefix=x", account, "").back(),
            "--renderer-cmd-prefix=x");
  const auto plain = arguments.forThisMachine("", LaunchOptions{}, "");
  EXPECT_EQ(plain.back(), "about:blank");
  EXPECT_FALSE(hasSwitch(plain, "--user-data-dir="));
  EXPECT_FALSE(hasSwitch(plain, "--proxy-"));
  EXPECT_FALSE(hasSwitch(plain, "--window-"));

  config.headless = true;
  config.noSandbox = true;
  const auto headless = LaunchArguments(config).forThisMachine("", account, "");
  EXPECT_TRUE(has(headless, "--headless"));
  EXPECT_TRUE(has(headless, "--no-sandbox"));
}

TEST_F(LaunchArgumentsTest, OnlyPlainNumberPairsReachTheWindowSwitches) {
  struct Case {
    const char* text;
    bool kept;
  };
  const Case cases[] = {{"1200,800", true}, {"-5,10", true},  {"0,-0", true},       {"1200x800", false},
                        {",800", false},    {"1200,", false}, {"1234567,1", false}, {"12,3 --x", false},
                        {"-,5", false},     {"1,2,3", false}, {"", false}};
  const LaunchArguments arguments(config);
  for (const Case& c : cases) {
    LaunchOptions options;
    options.windowSize = c.text;
    options.windowPosition = c.text;
    const auto line = arguments.forThisMachine("", options, "");
    EXPECT_EQ(has(line, "--window-size=" + std::string(c.text)), c.kept) << c.text;
    EXPECT_EQ(has(line, "--window-position=" + std::string(c.text)), c.kept) << c.text;
    EXPECT_EQ(hasSwitch(line, "--window-"), c.kept) << c.text;
  }
}

TEST_F(LaunchArgumentsTest, ABrowserElsewhereIsHeadlessWithoutProfilePositionOrAddress) {
  const auto switches = LaunchArguments(config).forElsewhere(account);
  for (const char* expected : {"--no-first-run", "--headless", "--window-size=1200,800",
                               "--proxy-server=http://127.0.0.1:3128", "--lang=zh-CN"})
    EXPECT_TRUE(has(switches, expected)) << expected;
  EXPECT_FALSE(hasSwitch(switches, "--user-data-dir="));
  EXPECT_FALSE(hasSwitch(switches, "--window-position="));
  EXPECT_FALSE(has(switches, "--"));
  EXPECT_FALSE(has(switches, "about:blank"));
}

TEST_F(LaunchArgumentsTest, TheLoginCopyStartsHeadlessOnTheProfileOnly) {
  config.noSandbox = true;
  const auto line = LaunchArguments(config).forLoginCopy("/run/huancun/tavro1");
  for (const char* expected :
       {"--no-first-run", "--user-data-dir=/run/huancun/tavro1", "--headless", "--no-sandbox"})
    EXPECT_TRUE(has(line, expected)) << expected;
  EXPECT_FALSE(hasSwitch(line, "--proxy-"));
  EXPECT_FALSE(hasSwitch(line, "--window-"));
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line[line.size() - 2], "--");
  EXPECT_EQ(line.back(), "about:blank");
}

}  // namespace
}  // namespace vidrella::browser
