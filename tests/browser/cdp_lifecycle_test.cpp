// Browsers coming and going: profile locks, closing, killed and crashed browsers, stopped and timed-out
// calls. Each test starts browsers of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "browser/cdp_browser_driver.h"
#include "common/file_util.h"
#include "eventually.h"
#include "temp_dir.h"
#include "test_site.h"

namespace vidrella::browser {
namespace {

using namespace std::chrono_literals;
using testing::TestSite;

// Live processes whose process group is `group` (their ids).
std::vector<long> groupMembers(long group) {
  std::vector<long> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = files::readFile(entry.path().string() + "/stat");
    if (!stat) continue;
    std::size_t close = stat->rfind(')');
    if (close == std::string::npos) continue;
    // After ")": state, ppid, pgrp.
    std::istringstream fields(stat->substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (pgrp == group && state != "Z") members.push_back(std::stol(name));
  }
  return members;
}

int membersOfGroup(long group) {
  return static_cast<int>(groupMembers(group).size());
}

// The resident bytes of a browser's processes, each counted whole ("VmRSS").
std::int64_t residentOfGroup(long group) {
  std::int64_t bytes = 0;
  for (long pid : groupMembers(group)) {
    auto status = files::readFile("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status ? status->find("VmRSS:") : std::string::npos;
    if (at != std::string::npos) bytes += std::atoll(status->c_str() + at + 6) * 1024;
  }
  return bytes;
}

// The renderer processes among a browser's processes.
std::vector<long> renderersOfGroup(long group) {
  std::vector<long> renderers;
  for (long pid : groupMembers(group)) {
    auto commandLine = files::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (commandLine && commandLine->find("--type=renderer") != std::string::npos) renderers.push_back(pid);
  }
  return renderers;
}

class CdpLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.initBrowser(testing::kChromium, [this](int page, int) { lastPage = page; }).value());
  }
  // Launches a browser on `path` of the test site and waits for the page to load.
  int launch(const std::string& profile, const std::string& path = "/") {
    int browser = driver.launchBrowser(site.url(path), {profile, "800,600", "1,1"}).value();
    if (browser != 0) {
      EXPECT_TRUE(driver.waitPageLoaded(lastPage).value());
    }
    return browser;
  }

  TestSite site;
  testing::TempDir folder;
  CdpBrowserDriver driver{testing::headlessConfig()};
  std::atomic<int> lastPage{0};
};

TEST_F(CdpLifecycleTest, ProfileInUseWhileABrowserRunsAndNotAfterItWasKilled) {
  std::string profile = folder.file("huancun/tavro100");
  driver.setWorkDirectory(folder.path());  // relative profile folders lie under the work directory
  EXPECT_FALSE(driver.isProfileInUse("huancun/tavro100"));
  int browser = launch("huancun/tavro100");
  ASSERT_NE(browser, 0);
  int page = lastPage;
  EXPECT_TRUE(driver.isProfileInUse(profile));
  EXPECT_TRUE(driver.isProfileInUse(folder.file("huancun/./tavro100/")));  // the same, written differently
  EXPECT_FALSE(driver.isProfileInUse(folder.file("huancun/tavro101")));

  CdpBrowserDriver other(testing::headlessConfig());  // knows the browser only by its lock
  EXPECT_TRUE(other.isProfileInUse(profile));

  long pid = driver.browserProcessId(browser);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  EXPECT_TRUE(testing::eventually([&] { return !driver.isPageAlive(page); }));
  EXPECT_EQ(driver.getElementText(page, ".item"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::path(profile) / "SingletonLock"));  // left behind
  EXPECT_FALSE(driver.isProfileInUse(profile));  // notices the browser ended and drops its claim
  EXPECT_FALSE(other.isProfileInUse(profile));

  // The next launch takes the stale lock over.
  ASSERT_NE(launch(profile), 0);
  EXPECT_EQ(driver.getElementText(lastPage, ".item", 3), "third item");
}

TEST_F(CdpLifecycleTest, SecondLaunchOnAProfileInUseFails) {
  std::string profile = folder.file("tavro100");
  ASSERT_NE(launch(profile), 0);
  CdpBrowserDriver other(testing::headlessConfig());
  ASSERT_TRUE(other.initBrowser(testing::kChromium, nullptr).value());
  EXPECT_EQ(other.launchBrowser(site.url("/"), {profile, "", ""}), 0);
  EXPECT_TRUE(other.listPages().empty());
}

TEST_F(CdpLifecycleTest, CloseBrowserEndsOnlyThatBrowserAndCloseAllLeavesNoProcess) {
  int first = launch(folder.file("a"));
  int firstPage = lastPage;
  int second = launch(folder.file("b"));
  int secondPage = lastPage;
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_NE(firstPage, secondPage);
  long groups[] = {driver.browserProcessId(first), driver.browserProcessId(second)};
  EXPECT_GT(membersOfGroup(groups[0]), 1);  // the browser and its helpers
  // A browser's memory is its own processes' share of what they hold: less than their resident pages
  // summed, which count the pages they share once in each.
  std::optional<std::int64_t> memory = driver.browserMemoryBytes(first);
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(*memory, 10 << 20);
  EXPECT_LT(*memory, residentOfGroup(groups[0]) * 3 / 4) << residentOfGroup(groups[0]);

  // The second browser gets a page of its own, which closes itself again.
  ASSERT_TRUE(driver.clickElement(secondPage, "#popup").value());
  ASSERT_TRUE(testing::eventually([&] { return lastPage != secondPage; }));
  int popup = lastPage;
  EXPECT_EQ(driver.listPages(), (std::vector<int>{firstPage, secondPage, popup}));
  ASSERT_TRUE(driver.waitPageLoaded(popup).value());
  EXPECT_EQ(driver.getElementText(popup, "h1"), "第二页");
  ASSERT_TRUE(driver.evaluate(popup, "window.close(), 1").ok());
  ASSERT_TRUE(testing::eventually([&] { return !driver.isPageAlive(popup); }));

  EXPECT_TRUE(driver.closeBrowser(popup).value());  // a page that is gone still names its browser
  EXPECT_FALSE(driver.isPageAlive(secondPage));
  EXPECT_TRUE(testing::eventually([&] { return membersOfGroup(groups[1]) == 0; }));
  EXPECT_TRUE(driver.isPageAlive(firstPage));
  EXPECT_EQ(driver.listPages(), std::vector<int>{firstPage});
  // Its pages are forgotten, yet still told apart from pages that never were.
  EXPECT_EQ(driver.closeBrowser(secondPage).failure(), FailureKind::BrowserGone);
  EXPECT_EQ(driver.closeBrowser(popup + 1000).failure(), FailureKind::PageClosed);

  EXPECT_TRUE(driver.closeAllBrowsers().value());
  EXPECT_TRUE(testing::eventually([&] { return membersOfGroup(groups[0]) == 0; }));
  EXPECT_FALSE(driver.browserMemoryBytes(first).has_value());
  EXPECT_FALSE(driver.isPageAlive(firstPage));
  EXPECT_TRUE(driver.listPages().empty());
  EXPECT_FALSE(driver.isProfileInUse(folder.file("a")));
}

TEST_F(CdpLifecycleTest, DestroyingTheDriverEndsItsBrowsers) {
  long group = 0;
  {
    CdpBrowserDriver shortLived(testing::headlessConfig());
    ASSERT_TRUE(shortLived.initBrowser(testing::kChromium, nullptr).value());
    int browser = shortLived.launchBrowser(site.url("/"), {folder.file("a"), "", ""}).value();
    ASSERT_NE(browser, 0);
    group = shortLived.browserProcessId(browser);
  }
  EXPECT_TRUE(testing::eventually([&] { return membersOfGroup(group) == 0; }));
}

TEST_F(CdpLifecycleTest, BrowserDoesNotOutliveAKilledProgram) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::string profile = folder.file("held");
  pid_t holder = ::fork();
  if (holder == 0) {
    ::dup2(out[1], 1);
    ::execl(VIDRELLA_BROWSER_HOLDER, VIDRELLA_BROWSER_HOLDER, testing::kChromium, profile.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  char line[32] = {};
  ssize_t n = ::read(out[0], line, sizeof line - 1);
  ::close(out[0]);
  ASSERT_GT(n, 0) << "the helper did not start a browser";
  long browser = std::stol(line);
  EXPECT_GT(membersOfGroup(browser), 0);

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(testing::eventually([&] { return membersOfGroup(browser) == 0; }));
}

TEST_F(CdpLifecycleTest, CrashedPageGivesFailureValuesAtOnce) {
  int browser = launch(folder.file("a"));
  ASSERT_NE(browser, 0);
  int page = lastPage;
  auto renderers = renderersOfGroup(driver.browserProcessId(browser));
  ASSERT_FALSE(renderers.empty());
  for (long renderer : renderers) ::kill(static_cast<pid_t>(renderer), SIGKILL);
  EXPECT_TRUE(testing::eventually([&] { return !driver.isPageAlive(page); }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(driver.getElementText(page, ".item"), "");
  EXPECT_FALSE(driver.clickElement(page, ".btn").value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // well below a call's own time limit
}

TEST_F(CdpLifecycleTest, HungPageCallEndsOnStopAndOnTimeout) {
  CdpDriverConfig config = testing::headlessConfig();
  config.timeouts.call = 3s;
  CdpBrowserDriver impatient(config);
  ASSERT_TRUE(impatient.initBrowser(testing::kChromium, [this](int page, int) { lastPage = page; }).value());
  ASSERT_NE(impatient.launchBrowser(site.url("/"), {folder.file("a"), "", ""}), 0);
  int page = lastPage;
  ASSERT_TRUE(impatient.waitPageLoaded(page).value());
  ASSERT_TRUE(impatient.evaluate(page, "setTimeout(() => { for (;;) {} }, 0), 1").ok());

  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(impatient.getElementText(page, ".item", 1, stop.get_token()), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);  // well before the call's timeout

  start = std::chrono::steady_clock::now();
  DriverResult<bool> click = impatient.clickElement(page, ".btn");
  EXPECT_FALSE(click.value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);  // gave up after its timeout, no hang
  // The browser itself still answers: a page that hangs is no browser gone.
  EXPECT_NE(click.failure(), FailureKind::BrowserGone) << click.reason();
  EXPECT_TRUE(impatient.isPageAlive(page));

  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(impatient.waitPageLoaded(page, stopped.get_token()).value());
  EXPECT_TRUE(impatient.closeAllBrowsers().value());
}

TEST_F(CdpLifecycleTest, LaunchDoesNotWaitForAStartPageThatNeverAnswers) {
  auto start = std::chrono::steady_clock::now();
  int browser = driver.launchBrowser(site.url("/stalled"), {folder.file("a"), "", ""}).value();
  EXPECT_NE(browser, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // the load limit is 30 s
  EXPECT_TRUE(driver.isPageAlive(lastPage));
  site.releaseStalled();
}

TEST_F(CdpLifecycleTest, LaunchFailsCleanlyWhenTheExecutableIsNoBrowser) {
  std::string fake = folder.write("not-a-browser", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  CdpBrowserDriver broken(testing::headlessConfig());
  ASSERT_TRUE(broken.initBrowser(fake, nullptr).value());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(broken.launchBrowser("about:blank", {folder.file("x"), "", ""}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // the closed pipe fails the calls at once
  EXPECT_TRUE(broken.listPages().empty());
}

// A search that would find Chromium is never used behind the check's back: only initBrowser chooses.
TEST(CdpBrowserChoice, LaunchesOnlyTheBrowserInitBrowserChose) {
  CdpDriverConfig config = testing::headlessConfig();
  config.search = BrowserSearch{.names = {}, .pathVariable = "", .locations = {testing::kChromium}};
  CdpBrowserDriver driver(config);
  EXPECT_EQ(driver.launchBrowser("about:blank", {}), 0);  // nothing chosen yet

  ASSERT_TRUE(driver.initBrowser("", nullptr).value());
  EXPECT_EQ(driver.browserExecutable(), testing::kChromium);
  EXPECT_FALSE(driver.initBrowser("/no/such/browser", nullptr).value());  // the operator's path, mistyped
  EXPECT_EQ(driver.browserExecutable(), "");
  EXPECT_EQ(driver.launchBrowser("about:blank", {}), 0);
  EXPECT_TRUE(driver.listPages().empty());
}

}  // namespace
}  // namespace vidrella::browser
