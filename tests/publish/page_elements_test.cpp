// Selector lists on a page, with the scripted browser: the first entry that matches is used, in the
// order given; only "no such element" moves on; the video's file input is the one a later entry names
// when the page has several.

#include "publish/page_elements.h"

#include <gtest/gtest.h>

#include "scripted_browser_driver.h"

namespace vidrella::publish {
namespace {

using browser::FailureKind;
using browser::ScriptedBrowserDriver;

// The scripted driver turns an answer that starts with "!" into a failure, and the text after it
// decides the kind: this one gives ElementNotFound, "!timed out: ..." gives Timeout.
constexpr const char* kMissing = "!element not found";

TEST(PageElements, TheFirstEntryThatMatchesIsUsedInTheGivenOrder) {
  ScriptedBrowserDriver driver;
  driver.script("getElementText", ".user-name", {kMissing});
  driver.script("clickElement", ".a", {kMissing});
  PageElements elements(driver, 3, {});
  // Nothing is scripted for ".user-info .name", so it answers with empty text. That is still a
  // match: an element without text ends the search.
  EXPECT_EQ(elements.text({".user-name", ".user-info .name", ".third"}).value(), "");
  EXPECT_EQ(driver.callsOf("getElementText").back().args.front(), ".user-info .name");
  EXPECT_EQ(driver.callsOf("getElementText").size(), 2u) << "the third is not asked";
  EXPECT_TRUE(elements.click({".a", "", ".b"}, 27));
  EXPECT_EQ(driver.callsOf("clickElement").back().args, (std::vector<std::string>{".b", "27"}))
      << "an empty entry never matches; the match number goes to the entry used";
  // Entries are counted from 1, so the second gives 2 and 0 is left to mean that none matched.
  EXPECT_EQ(elements.matchingEntry({".user-name", ".user-info .name"}).value(), 2u);

  // Now both entries are missing. text() reports that as a failure, while matchingEntry() succeeds
  // with 0.
  driver.script("getElementText", ".user-info .name", {kMissing});
  browser::DriverResult<std::string> none = elements.text({".user-name", ".user-info .name"});
  EXPECT_EQ(none.failure(), FailureKind::ElementNotFound);
  EXPECT_EQ(elements.matchingEntry({".user-name", ".user-info .name"}).value(), 0u);
}

// The second entry would have answered, but a timeout does not tell whether the first element took
// the text, so moving on could type the title twice.
TEST(PageElements, AFailureOtherThanNoSuchElementIsTheOperationsOwn) {
  ScriptedBrowserDriver driver;
  driver.script("typeText", ".title", {"!timed out: Runtime.callFunctionOn"});
  PageElements elements(driver, 3, {});
  browser::DriverResult<bool> typed = elements.type({".title", "input.title"}, "标题", {});
  EXPECT_EQ(typed.failure(), FailureKind::Timeout);
  EXPECT_EQ(driver.callsOf("typeText").size(), 1u) << "nothing is typed into a second element";
}

TEST(PageElements, TheVideoGoesToTheFileInputALaterEntryNamesWhenThePageHasSeveral) {
  const SelectorList inputs = PlatformProfile{}.videoInput;
  const std::string chunk = inputs.back();
  struct Case {
    std::string what;
    int fileInputs;   // on the page
    int chunkInputs;  // of them, today's video input
    std::string used;
  };
  // The later entry is used only when the page has more than one file input and exactly one of
  // them matches it. With none, with two, or with a single input on the page, the general selector
  // stays.
  for (const Case& c :
       {Case{"the page the profile first knew", 3, 0, "input[type=file]"},
        Case{"a single file input", 1, 0, "input[type=file]"}, Case{"today's page", 3, 1, chunk},
        Case{"today's input alone: the same element", 1, 1, "input[type=file]"},
        Case{"two of today's inputs", 3, 2, "input[type=file]"}}) {
    SCOPED_TRACE(c.what);
    ScriptedBrowserDriver driver;
    // The page answers each look by how many inputs the selector matches.
    driver.onCall([&](const ScriptedBrowserDriver::Call& call) {
      if (call.operation != "getElementText") return;
      int n = call.args.front() == chunk ? c.chunkInputs : c.fileInputs;
      // The second argument is the match number asked for, from 1. On today's page, with one chunk
      // input, match 1 is found and match 2 is missing, which is how a single match is told from
      // several.
      driver.script("getElementText", call.args.front(), {std::stoi(call.args[1]) <= n ? "" : kMissing});
    });
    PageElements elements(driver, 3, {});
    EXPECT_TRUE(elements.handFile(inputs, "/m/day1.mp4"));
    auto handed = driver.callsOf("setUploadFile");
    ASSERT_EQ(handed.size(), 1u);
    // The match number stays 1 in every case; only the selector differs.
    EXPECT_EQ(handed[0].args, (std::vector<std::string>{"/m/day1.mp4", "1", c.used}));
  }
  ScriptedBrowserDriver noInput;
  // Scripted without a selector, the answer holds for whichever entry is asked.
  noInput.script("getElementText", {kMissing});
  EXPECT_EQ(PageElements(noInput, 3, {}).handFile(inputs, "/m/day1.mp4").failure(),
            FailureKind::ElementNotFound);
  EXPECT_TRUE(noInput.callsOf("setUploadFile").empty());
}

}  // namespace
}  // namespace vidrella::publish
