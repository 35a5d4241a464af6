/*
 * The search for an installed browser runs on made-up program files in a temporary folder, so its
 * order of preference can be checked without a real browser. It takes the names in their order
 * through all folders of the path variable, and turns to the fixed locations only when no name was
 * found. The last test alone looks at the real machine and needs a browser there.
 */
#include "browser/browser_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

namespace vidrella::browser {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kListSeparator = ";";
#else
constexpr const char* kListSeparator = ":";
#endif

class BrowserDiscoveryTest : public ::testing::Test {
 protected:
  // The file gets its execute permission only on request, so a test can also place one that the
  // search must pass over.
  std::string program(const std::string& relative, bool executable = true) {
    std::string path = folder.write(relative, "#!/bin/sh\n");
    if (executable) fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    return path;
  }
  BrowserSearch search() {
    BrowserSearch s;
    s.names = {"google-chrome", "chromium", "microsoft-edge"};
    // The list holds a folder that is never created and, through the doubled separator, an empty
    // entry. Neither may stop the search before bin2.
    s.pathVariable = folder.file("empty") + kListSeparator + folder.file("bin1") + kListSeparator +
                     kListSeparator + folder.file("bin2");
    s.locations = {folder.file("opt/chrome"), folder.file("opt/msedge")};
    return s;
  }
  testing::TempDir folder;
};

// chromium lies in the earlier folder, but google-chrome is the earlier name and wins: the order
// of names outweighs the order of folders.
TEST_F(BrowserDiscoveryTest, ChromeIsPreferredWhereverItIsOnThePath) {
  program("bin1/chromium");
  std::string chrome = program("bin2/google-chrome");
  program("opt/chrome");
  EXPECT_EQ(findInstalledBrowser(search()), chrome);
}

// Edge is last among the names and still beats the first fixed location.
TEST_F(BrowserDiscoveryTest, NamesOnThePathComeBeforeTheUsualFolders) {
  std::string edge = program("bin2/microsoft-edge");
  program("opt/chrome");
  EXPECT_EQ(findInstalledBrowser(search()), edge);
}

TEST_F(BrowserDiscoveryTest, UsualFoldersWhenThePathHasNone) {
#ifndef _WIN32
  program("bin1/chromium", false);  // not executable (Windows has no such permission)
#endif
  // Folders usually carry the execute permission too, so a test of the permission alone would take
  // this one for the browser.
  fs::create_directories(folder.file("bin2/google-chrome"));  // a folder, not a program
  std::string edge = program("opt/msedge");
  EXPECT_EQ(findInstalledBrowser(search()), edge);
}

TEST_F(BrowserDiscoveryTest, NothingFoundGivesEmptyText) {
  EXPECT_EQ(findInstalledBrowser(search()), "");
  // A search without names, path or locations has nothing to look through and gives the same empty
  // text.
  EXPECT_EQ(findInstalledBrowser(BrowserSearch{}), "");
}

TEST(BrowserDiscovery, ThisMachinesChromiumIsFound) {
#ifdef _WIN32
  GTEST_SKIP()
      << "needs an installed Chrome or Edge; the Windows build's tests run under Wine, which has none";
#endif
  EXPECT_EQ(findInstalledBrowser(BrowserSearch::forThisSystem()).empty(), false);
  EXPECT_TRUE(isExecutableFile("/usr/bin/chromium"));
  EXPECT_FALSE(isExecutableFile("/usr/bin"));
  EXPECT_FALSE(isExecutableFile(""));
}

}  // namespace
}  // namespace vidrella::browser
