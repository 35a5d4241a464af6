// The platform profile file: the defaults round-trip, and a file the program cannot trust is refused
// with the key named.

#include <gtest/gtest.h>

#include "publish/platform_profile.h"
#include "temp_dir.h"

namespace vidrella::publish {
namespace {

// Sends profiles through text and back with platformProfileText and parsePlatformProfile, then
// damages that text one key at a time, and finally loads from a run folder. The damaged texts are
// cut from the program's own output, so the tests depend on its exact spacing and line breaks.
TEST(PlatformProfile, DefaultsComeBackFromTheirOwnFile) {
  std::string error;
  auto profile = parsePlatformProfile(platformProfileText(), error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(*profile, PlatformProfile{});
  // Comparing with PlatformProfile{} would pass whatever the defaults are; these two numbers pin
  // them.
  EXPECT_EQ(profile->firstLevelEntries, 26);
  EXPECT_EQ(profile->longestTitle, 30);

  // One text and one number differ from the defaults, so a writer that ignores its argument or a
  // parser that returns defaults is noticed.
  PlatformProfile changed;
  changed.publishButton = ".submit-button.active";
  changed.publishClicks = 5;
  auto again = parsePlatformProfile(platformProfileText(changed), error);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, changed);
}

TEST(PlatformProfile, RefusesUnknownMissingAndMistypedKeysNamingThem) {
  struct Case {
    std::string from, to, names;
  };
  std::string defaults = platformProfileText();
  // Each case swaps one fragment: a key too many, a key removed with its line, then wrong types
  // and values. For longestTitle 0 and 2.5 are refused although both are numbers.
  for (const Case& c : {Case{"\"pageTries\": 20", "\"pageTries\": 20, \"extra\": 1", "\"extra\""},
                        Case{"  \"publishButton\": \".positive-button.active\",\n", "", "\"publishButton\""},
                        Case{"\"longestTitle\": 30", "\"longestTitle\": \"30\"", "\"longestTitle\""},
                        Case{"\"longestTitle\": 30", "\"longestTitle\": 0", "\"longestTitle\""},
                        Case{"\"longestTitle\": 30", "\"longestTitle\": 2.5", "\"longestTitle\""},
                        Case{"\"quota\": \"strong\"", "\"quota\": null", "\"quota\""},
                        Case{"\"verificationText\": \"安全验证\"", "\"verificationText\": 1",
                             "\"verificationText\""}}) {
    std::string text = defaults;
    std::size_t at = text.find(c.from);
    // Stops when the defaults no longer contain the fragment; replace at npos would throw instead
    // of saying which one.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    std::string error;
    EXPECT_FALSE(parsePlatformProfile(text, error)) << text;
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(parsePlatformProfile("[1]", error));
}

// A file written before the login form and the verification text were keys still loads.
TEST(PlatformProfile, AnOlderFileWithoutTheLaterKeysKeepsTheirDefaults) {
  // A changed quota shows that the rest of the file is still read, not replaced by a default
  // profile.
  PlatformProfile changed;
  changed.quota = ".quota strong";
  std::string text = platformProfileText(changed);
  for (std::string key : {"loginForm", "verificationText"}) {
    std::size_t at = text.find("  \"" + key + "\"");
    ASSERT_NE(at, std::string::npos) << key;
    // Removes the line with its newline: with the key at 10 and the newline at 40, 40 + 1 - 10 =
    // 31 characters go.
    text.erase(at, text.find('\n', at) + 1 - at);
  }
  ASSERT_EQ(text.find("verificationText"), std::string::npos) << text;
  std::string error;
  auto profile = parsePlatformProfile(text, error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(*profile, changed);
  EXPECT_EQ(profile->verificationText, "安全验证");
}

TEST(PlatformProfile, RunFolderWithoutAFileUsesTheDefaults) {
  vidrella::testing::TempDir dir;
  std::string error;
  EXPECT_EQ(loadPlatformProfile(dir.path(), error), PlatformProfile{});
  dir.write("data/platform.json", "{\"addVideoPath\": 1}");
  // A file that is there but wrong gives no profile at all; falling back to the defaults is for a
  // missing file.
  EXPECT_FALSE(loadPlatformProfile(dir.path(), error));
  EXPECT_NE(error.find(dir.file("data/platform.json")), std::string::npos) << error;
}

}  // namespace
}  // namespace vidrella::publish
