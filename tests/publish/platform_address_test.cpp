// Addresses compared as pages: what the platform may add to an address (query, fragment, trailing slash,
// the host's letter case, the default port) does not make it another page; another host, port, scheme
// or path does.

#include <gtest/gtest.h>

#include "publish/platform_address.h"

namespace vidrella::publish {
namespace {

// Runs samePage over literal addresses, first spellings that must match one fixed page, then near
// misses that must not, and ends with the PlatformAddress questions built on a chosen base. The
// cases share no state, so a new spelling needs just one more line in the right list.
TEST(SamePage, AddressesThatShowTheSamePage) {
  const std::string page = "https://mp.sohu.com/mpfe/v3/main/first/page";
  for (std::string address : {
           "https://mp.sohu.com/mpfe/v3/main/first/page",
           "https://mp.sohu.com/mpfe/v3/main/first/page?spm=smpc.content.1",
           "https://mp.sohu.com/mpfe/v3/main/first/page#/news",
           "https://mp.sohu.com/mpfe/v3/main/first/page/",
           "https://mp.sohu.com/mpfe/v3/main/first/page/?a=1#b",
           "https://MP.Sohu.COM/mpfe/v3/main/first/page",
           "HTTPS://mp.sohu.com/mpfe/v3/main/first/page",
           "https://mp.sohu.com:443/mpfe/v3/main/first/page",
       }) {
    EXPECT_TRUE(samePage(address, page)) << address;
    // Asked in both directions, so a comparison that tidies up one of its two arguments fails
    // here.
    EXPECT_TRUE(samePage(page, address)) << address;
  }
}

// Near misses rule out shortcuts: "page2" begins with the whole page address and "first" is a
// beginning of it, so a prefix test fails. Letter case counts in the path though not in the host,
// and the page quoted inside another site's query does not count.
TEST(SamePage, AddressesOfOtherPages) {
  const std::string page = "https://mp.sohu.com/mpfe/v3/main/first/page";
  for (std::string address : {
           "https://mp.sohu.com/mpfe/v3/main/news/addvideo",
           "https://mp.sohu.com/mpfe/v3/main/first/page2",
           "https://mp.sohu.com/mpfe/v3/main/first",
           "https://mp.sohu.com/MPFE/v3/main/first/page",
           "http://mp.sohu.com/mpfe/v3/main/first/page",
           "https://mp.sohu.com:8443/mpfe/v3/main/first/page",
           "https://evil.example/mpfe/v3/main/first/page",
           "https://mp.sohu.com.evil.example/mpfe/v3/main/first/page",
           "https://evil.example/?next=https://mp.sohu.com/mpfe/v3/main/first/page",
           "chrome-error://chromewebdata/",
           "about:blank",
           "",
           "/mpfe/v3/main/first/page",
       }) {
    EXPECT_FALSE(samePage(address, page)) << address;
  }
}

TEST(SamePage, ThePlatformsPagesOnAnyBase) {
  PlatformAddress practice{"http://127.0.0.1:8000"};
  EXPECT_TRUE(practice.isAddVideoPage("http://127.0.0.1:8000/mpfe/v3/main/news/addvideo?x=1"));
  EXPECT_FALSE(practice.isAddVideoPage("http://127.0.0.1:8001/mpfe/v3/main/news/addvideo"));
  EXPECT_TRUE(practice.isFirstPage("http://127.0.0.1:8000/mpfe/v3/main/first/page/"));
  EXPECT_FALSE(practice.isFirstPage("http://127.0.0.1:8000/mpfe/v3/main/news/addvideo"));
  PlatformAddress real;
  EXPECT_TRUE(real.isFirstPage("https://mp.sohu.com/mpfe/v3/main/first/page#top"));
}

}  // namespace
}  // namespace vidrella::publish

namespace vidrella::publish {
namespace {

// A page known at several paths: any of them is that page; the one that worked last is opened next, by
// every copy of the address (the login setup, the publications and the health check of one run).
TEST(KnownAddresses, AnyKnownPathIsThePageAndTheOneThatWorkedIsOpenedNext) {
  PlatformAddress platform{"https://mp.sohu.com"};
  const std::string v3 = "https://mp.sohu.com/mpfe/v3/main/news/addvideo";
  const std::string v4 = "https://mp.sohu.com/mpfe/v4/contentManagement/news/addvideo";
  EXPECT_TRUE(platform.isAddVideoPage(v3));
  EXPECT_TRUE(platform.isAddVideoPage(v4 + "/?spm=1"));
  EXPECT_TRUE(platform.isFirstPage("https://mp.sohu.com/mpfe/v4/contentManagement/first/page#top"));
  EXPECT_TRUE(platform.isLoginPage("https://mp.sohu.com/mpfe/v4/login?next=%2Fmpfe"));
  EXPECT_FALSE(platform.isAddVideoPage("https://mp.sohu.com/mpfe/v4/contentManagement/first/page"));
  EXPECT_FALSE(platform.isAddVideoPage("https://other.example/mpfe/v4/contentManagement/news/addvideo"));

  EXPECT_EQ(platform.addVideoPage(), v3) << "the first known address until another one worked";
  EXPECT_EQ(platform.addVideoPages(), (std::vector<std::string>{v3, v4}));
  PlatformAddress copy = platform;
  copy.noteAddVideoPage("https://other.example/news/home");
  EXPECT_EQ(platform.addVideoPage(), v3) << "an address that is no known path changes nothing";
  copy.noteAddVideoPage(v4 + "?from=redirect");
  EXPECT_EQ(platform.addVideoPage(), v4);
  EXPECT_EQ(platform.addVideoPages(), (std::vector<std::string>{v4, v3}));
  platform.noteFirstPage("https://mp.sohu.com/mpfe/v4/contentManagement/first/page/");
  EXPECT_EQ(copy.firstPage(), "https://mp.sohu.com/mpfe/v4/contentManagement/first/page");
}

}  // namespace
}  // namespace vidrella::publish
