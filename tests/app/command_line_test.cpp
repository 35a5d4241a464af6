/*
 * Turns lists of words into parsed options or refusals and checks both outcomes. Each test passes
 * its words straight to parseCommandLine, looks at the action first, and then at the option values
 * or the error text. The action decides what is worth reading: options after Run or Report, the
 * message after Refuse. The tests start no process and share no state, so their order does not
 * matter.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace vidrella::app {
namespace {

using Action = ParsedCommandLine::Action;

// Both ways of giving a value, as the next word and after an equals sign, are mixed in one list.
// An option that consumed one word too many or too few would spoil the ones behind it, so the
// later checks also guard the earlier options.
TEST(CommandLine, ReadsEveryOptionInBothForms) {
  auto parsed =
      parseCommandLine({"--data-dir", "/srv/v 1", "--set", "编辑框_视频间隔=60", "--set=单选框_移动=真",
                        "--headless", "--practice=8123", "--platform-url=http://127.0.0.1:9/", "--start",
                        "--time-scale", "0.05", "--login=101"});
  // Stops the test on a refusal, because the option values below would then say nothing about the
  // parsing.
  ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
  const CommandLine& o = parsed.options;
  EXPECT_EQ(o.dataDir, "/srv/v 1");
  // The size must be right before the elements are indexed below.
  ASSERT_EQ(o.sets.size(), 2u);
  EXPECT_EQ(o.sets[0].name, "编辑框_视频间隔");
  EXPECT_EQ(o.sets[0].value, "60");
  EXPECT_EQ(o.sets[1].name, "单选框_移动");
  EXPECT_EQ(o.sets[1].value, "真");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.practicePort, 8123);
  EXPECT_EQ(o.platformUrl, "http://127.0.0.1:9");
  EXPECT_TRUE(o.start);
  EXPECT_DOUBLE_EQ(o.timeScale, 0.05);
  EXPECT_EQ(o.loginId, "101");
}

TEST(CommandLine, PlatformAddressIsSchemeHostAndPortOnly) {
  struct Case {
    std::string url;
    std::string accepted;  // "" when refused
  };
  for (const Case& c :
       {Case{"https://mp.example.com", "https://mp.example.com"},
        Case{"HTTPS://MP.example.com:8443/", "https://mp.example.com:8443"},
        Case{"http://localhost:8000", "http://localhost:8000"}, Case{"http://[::1]:80", "http://[::1]:80"},
        Case{"http://127.1.2.3:8000", "http://127.1.2.3:8000"}, Case{"http://example.com", ""},
        Case{"http://127.0.0.1.5:8000", ""}, Case{"http://localhost.:8000", ""},
        Case{"https://a.com/path", ""}, Case{"https://a.com?x=1", ""}, Case{"ftp://a.com", ""},
        Case{"https://a.com:0", ""}, Case{"https://a.com:99999", ""}, Case{"https://user@a.com", ""},
        Case{"https://", ""}}) {
    auto parsed = parseCommandLine({"--platform-url", c.url});
    // An empty expectation selects the refusal branch, where the action alone is compared and not
    // the wording.
    if (c.accepted.empty()) {
      EXPECT_EQ(parsed.action, Action::Refuse) << c.url;
    } else {
      ASSERT_EQ(parsed.action, Action::Run) << c.url << ": " << parsed.error;
      EXPECT_EQ(parsed.options.platformUrl, c.accepted);
    }
  }
}

TEST(CommandLine, DefaultsAndOptionalPracticePort) {
  auto none = parseCommandLine({});
  // An empty list is valid input and means a normal run, not a request for help.
  EXPECT_EQ(none.action, Action::Run);
  EXPECT_TRUE(none.options.dataDir.empty());
  EXPECT_FALSE(none.options.headless);
  // Unset and 0 are different states: no value means no practice platform was asked for, while 0
  // below means one on any free port.
  EXPECT_FALSE(none.options.practicePort.has_value());

  auto practice = parseCommandLine({"--practice", "--headless"});
  ASSERT_EQ(practice.action, Action::Run);
  EXPECT_EQ(practice.options.practicePort, 0);  // any free port; the next word is not taken as the port
  EXPECT_TRUE(practice.options.headless);

  // A value may itself contain "=" and may be empty (an edit box emptied from the command line).
  auto set = parseCommandLine({"--set", "编辑框_简介模板内容=a=b", "--set", "编辑框_固定标签="});
  // The first "=" separates name from value, so "编辑框_简介模板内容=a=b" gives the value "a=b". An empty
  // value is accepted, whereas the refusal table shows that an empty name is not.
  ASSERT_EQ(set.action, Action::Run);
  EXPECT_EQ(set.options.sets[0].value, "a=b");
  EXPECT_EQ(set.options.sets[1].value, "");
}

TEST(CommandLine, HelpAndVersion) {
  EXPECT_EQ(parseCommandLine({"--help"}).action, Action::ShowHelp);
  // A request for the version outranks the other option given with it, just as --help outranks
  // --report further down.
  EXPECT_EQ(parseCommandLine({"--headless", "--version"}).action, Action::ShowVersion);
  EXPECT_NE(usageText().find("--data-dir"), std::string::npos);
}

TEST(CommandLine, ReportWithItsDateAndForm) {
  auto table = parseCommandLine({"--report", "--data-dir", "/srv/v"});
  ASSERT_EQ(table.action, Action::Report) << table.error;
  EXPECT_EQ(table.options.dataDir, "/srv/v");
  // An empty string stands for "no date given"; it is not an error.
  EXPECT_TRUE(table.options.reportSince.empty());
  EXPECT_FALSE(table.options.reportJson);
  // The dependent options come before --report here. Whether they are allowed can therefore be
  // decided only after the whole list has been read.
  auto json = parseCommandLine({"--json", "--since=2026-12-01", "--report"});
  ASSERT_EQ(json.action, Action::Report) << json.error;
  EXPECT_EQ(json.options.reportSince, "2026-12-01");
  EXPECT_TRUE(json.options.reportJson);
  EXPECT_EQ(parseCommandLine({"--report", "--help"}).action, Action::ShowHelp);
  auto page = parseCommandLine({"--report", "--html", "out/report.html", "--since", "2026-12-01"});
  ASSERT_EQ(page.action, Action::Report) << page.error;
  EXPECT_EQ(page.options.reportHtml, "out/report.html");
}

TEST(CommandLine, NotifyTestAndPracticeFaults) {
  EXPECT_EQ(parseCommandLine({"--notify-test", "--data-dir", "/srv/v"}).action, Action::NotifyTest);
  auto faults = parseCommandLine({"--practice", "--practice-faults", "http500=0.3,seed=7"});
  ASSERT_EQ(faults.action, Action::Run) << faults.error;
  // The fault list stays one string, commas and equals signs included; parsing the command line
  // does not split it.
  EXPECT_EQ(faults.options.practiceFaults, "http500=0.3,seed=7");
}

TEST(CommandLine, PracticeVariantsByName) {
  for (const std::string variant : {"renamed", "today"}) {
    auto parsed = parseCommandLine({"--practice", "--practice-variant", variant});
    ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
    EXPECT_EQ(parsed.options.practiceVariant, variant);
  }
  auto unknown = parseCommandLine({"--practice-variant=v4"});
  EXPECT_EQ(unknown.action, Action::Refuse);
  // The message must quote the last allowed name and the rejected one. Adding a variant after
  // "today" would change this text.
  EXPECT_NE(unknown.error.find("\"today\", not \"v4\""), std::string::npos) << unknown.error;
}

// The accepted side of two limits whose refused side is in the table below: 0.001 passes and
// 0.0009 does not, and 29 February passes in 2024 but not in 2026.
TEST(CommandLine, SmallestTimeScaleAndLeapDayAreAccepted) {
  auto fast = parseCommandLine({"--time-scale", "0.001"});
  ASSERT_EQ(fast.action, Action::Run) << fast.error;
  EXPECT_DOUBLE_EQ(fast.options.timeScale, 0.001);
  auto leap = parseCommandLine({"--report", "--since", "2024-02-29"});
  ASSERT_EQ(leap.action, Action::Report) << leap.error;
  EXPECT_EQ(leap.options.reportSince, "2024-02-29");
}

TEST(CommandLine, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> arguments;
    // A fragment that the error must contain, so that the rest of the wording can change freely.
    std::string mentions;
  };
  // The rows cover missing and empty values, values given to plain switches, numbers out of range,
  // impossible dates, options that lack the one they depend on, and pairs that exclude each other.
  // For example, --json alone must point to --report, while --json with --html must say
  // "separately".
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--data-dir"}, "--data-dir"},
      {{"--data-dir="}, "--data-dir"},
      {{"--set"}, "--set"},
      {{"--set", "no-equals-sign"}, "NAME=VALUE"},
      {{"--set", "=60"}, "NAME=VALUE"},
      {{"--practice=http"}, "port"},
      {{"--practice=70000"}, "port"},
      {{"--headless=yes"}, "--headless"},
      {{"stray"}, "stray"},
      {{"--time-scale", "0"}, "--time-scale"},
      {{"--time-scale", "1.5"}, "--time-scale"},
      {{"--time-scale", "-0.5"}, "--time-scale"},
      {{"--time-scale=abc"}, "--time-scale"},
      {{"--time-scale=nan"}, "--time-scale"},
      {{"--time-scale", "1e-300"}, "--time-scale"},
      {{"--time-scale", "0.0009"}, "--time-scale"},
      {{"--login", "../x"}, "--login"},
      {{"--start=1"}, "--start"},
      {{"--report", "--since", "17.12.2026"}, "YYYY-MM-DD"},
      {{"--report", "--since", "2026-13-45"}, "YYYY-MM-DD"},
      {{"--report", "--since", "2026-02-29"}, "YYYY-MM-DD"},
      {{"--report", "--since", "2026-04-31"}, "YYYY-MM-DD"},
      {{"--report", "--since", "2026-00-10"}, "YYYY-MM-DD"},
      {{"--report", "--since"}, "--since"},
      {{"--since", "2026-12-17"}, "--report"},
      {{"--json"}, "--report"},
      {{"--report=1"}, "--report"},
      {{"--html", "r.html"}, "--report"},
      {{"--report", "--html"}, "--html"},
      {{"--report", "--html="}, "--html"},
      {{"--report", "--json", "--html", "r.html"}, "separately"},
      {{"--report", "--notify-test"}, "separately"},
      {{"--notify-test=1"}, "--notify-test"},
      {{"--practice-faults", "http500=1"}, "--practice"},
      {{"--practice", "--practice-faults="}, "--practice-faults"},
  };
  for (const auto& c : cases) {
    auto parsed = parseCommandLine(c.arguments);
    // The last word labels a failure, so a row needs at least one argument.
    EXPECT_EQ(parsed.action, Action::Refuse) << c.arguments.back();
    EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
  }
}

TEST(CommandLine, ConsoleAddressAndItsCertificate) {
  auto parsed =
      parseCommandLine({"--console", "0.0.0.0:8080", "--console-cert=/etc/c.pem", "--console-key", "k.pem"});
  ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
  EXPECT_EQ(parsed.options.console, "0.0.0.0:8080");
  EXPECT_EQ(parsed.options.consoleCert, "/etc/c.pem");
  EXPECT_EQ(parsed.options.consoleKey, "k.pem");
  // Without the option there is no value at all, which differs from an empty address; the empty
  // one is refused below.
  EXPECT_EQ(parseCommandLine({}).options.console, std::nullopt);
  // A certificate or a key on its own, without --console, is refused as well as a missing or empty
  // value.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--console"},
                                             {"--console="},
                                             {"--console-cert", "c.pem"},
                                             {"--console-key", "k.pem"},
                                             {"--console-cert="}}) {
    const auto refused = parseCommandLine(bad);
    EXPECT_EQ(refused.action, Action::Refuse) << bad.front();
    // "--console" is also the beginning of the two longer option names, so a message naming any of
    // the three satisfies this.
    EXPECT_NE(refused.error.find("--console"), std::string::npos) << refused.error;
  }
}

}  // namespace
}  // namespace vidrella::app
