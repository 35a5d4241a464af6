// The browser launch on Windows, end to end with the stand-in browser (stand_in_browser_windows.cpp) as
// the executable: the DevTools pipes, the job that ends the browser's processes, the profile locks, and
// browsers that end at once or never answer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "browser/cdp_browser_driver.h"
#include "browser/profile_lock.h"
#include "common/file_util.h"
#include "eventually.h"
#include "temp_dir.h"

namespace vidrella::browser {
namespace {

using namespace std::chrono_literals;

// Bounds a hang only: a slow machine never reaches it.
constexpr DWORD kProcessEndLimitMs = 3 * 60 * 1000;

std::filesystem::path beside(const wchar_t* name) {
  wchar_t self[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(self, length)).parent_path() / name;
}

std::string standInBrowser() {
  return files::fromFsPath(beside(L"stand_in_browser.exe"));
}

CdpDriverConfig configWith(std::vector<std::string> extraArguments = {}) {
  CdpDriverConfig config;
  config.headless = true;
  config.extraArguments = std::move(extraArguments);
  config.timeouts.launch = 60s;  // a process start under Wine on a busy machine can be slow
  config.timeouts.closeGrace = 10s;
  return config;
}

// A process of the stand-in's tree, held open by handle so that its number cannot be handed out again
// while the test watches it.
class WatchedProcess {
 public:
  explicit WatchedProcess(DWORD pid) : handle_(OpenProcess(SYNCHRONIZE, FALSE, pid)) {}
  ~WatchedProcess() {
    if (handle_) CloseHandle(handle_);
  }
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;
  bool opened() const { return handle_ != nullptr; }
  bool running() const { return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
  bool ends() const { return !handle_ || WaitForSingleObject(handle_, kProcessEndLimitMs) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_;
};

// The stand-in's own process id and its helper's, as it noted them in the profile.
std::vector<DWORD> standInPids(const std::string& profile) {
  std::vector<DWORD> pids;
  std::string file = files::joinPath(profile, "stand-in-pids.txt");
  testing::eventually([&] { return files::readFile(file).has_value(); });
  std::istringstream text(files::readFile(file).value_or(""));
  for (DWORD pid = 0; text >> pid;) pids.push_back(pid);
  return pids;
}

class BrowserLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(standInPresent()) << standInBrowser(); }
  static bool standInPresent() { return std::filesystem::is_regular_file(files::toFsPath(standInBrowser())); }

  // A driver with the stand-in chosen as the browser; the newest page lands in lastPage.
  std::unique_ptr<CdpBrowserDriver> driver(std::vector<std::string> extraArguments = {}) {
    auto made = std::make_unique<CdpBrowserDriver>(configWith(std::move(extraArguments)));
    EXPECT_TRUE(made->initBrowser(standInBrowser(), [this](int page, int) { lastPage = page; }));
    return made;
  }

  testing::TempDir folder;
  std::atomic<int> lastPage{0};
};

TEST_F(BrowserLaunchTest, ComesUpOverThePipesAndAnswersOnItsPage) {
  // The profile and the address cross the command line: spaces, Chinese, quotes and backslashes.
  std::string profile = folder.file("资料 100");
  const std::string address = R"(https://example.test/a b"c\)";
  auto d = driver();
  auto browser = d->launchBrowser(address, {profile, "800,600", "1,1"});
  ASSERT_TRUE(browser.ok()) << browser.message();
  ASSERT_NE(lastPage, 0);
  EXPECT_EQ(standInPids(profile).size(), 2u) << "the browser runs on the profile it was given";
  EXPECT_TRUE(std::filesystem::exists(files::toFsPath(files::joinPath(profile, "lockfile"))));

  EXPECT_EQ(d->getPageUrl(lastPage).value(), address);
  CdpResult answer = d->evaluate(lastPage, "6 * 7");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, 42);
  EXPECT_EQ(d->evaluate(lastPage, "no.such.thing").error, "script threw");
  auto version = d->getBrowserVersionInfo(lastPage);
  EXPECT_NE(version.value().find("StandIn/1.0"), std::string::npos) << version.message();
}

// The memory check before a further parallel browser measures the running ones.
TEST_F(BrowserLaunchTest, ARunningBrowsersMemoryIsMeasuredAndAClosedOneHasNone) {
  auto d = driver();
  auto browser = d->launchBrowser("about:blank", {folder.file("memory"), "800,600", "1,1"});
  ASSERT_TRUE(browser.ok()) << browser.message();
  std::optional<std::int64_t> bytes = d->browserMemoryBytes(browser.value());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_GT(*bytes, 0);
  d->closeBrowser(lastPage);
  EXPECT_FALSE(d->browserMemoryBytes(browser.value()).has_value()) << "a closed browser has no memory";
}

TEST_F(BrowserLaunchTest, ClosingEndsTheBrowserAndItsHelperAndFreesTheProfile) {
  std::string profile = folder.file("profile");
  auto d = driver();
  ASSERT_TRUE(d->launchBrowser("about:blank", {profile, "", ""}).ok());
  int page = lastPage;
  auto pids = standInPids(profile);
  ASSERT_EQ(pids.size(), 2u);
  WatchedProcess main(pids[0]), helper(pids[1]);
  ASSERT_TRUE(main.opened() && helper.opened());
  EXPECT_TRUE(helper.running());

  ASSERT_TRUE(d->closeBrowser(page).ok());
  EXPECT_TRUE(main.ends());
  EXPECT_TRUE(helper.ends()) << "the stand-in leaves its helper running; the job must end it";
  EXPECT_FALSE(d->isProfileInUse(profile));
  EXPECT_FALSE(d->isPageAlive(page));
}

// The program ends without closing its browser (killed): the job's last handle closes with it.
TEST_F(BrowserLaunchTest, AKilledProgramTakesItsBrowserAndTheBrowsersHelperWithIt) {
  std::string profile = folder.file("profile");
  std::wstring holder = beside(L"browser_holder.exe").wstring();
  std::wstring commandLine = L"\"" + holder + L"\" \"" + files::toFsPath(standInBrowser()).wstring() +
                             L"\" \"" + files::toFsPath(profile).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(holder.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info));
  CloseHandle(info.hThread);
  auto pids = standInPids(profile);
  ASSERT_EQ(pids.size(), 2u);
  WatchedProcess main(pids[0]), helper(pids[1]);
  ASSERT_TRUE(main.opened() && helper.opened());
  EXPECT_TRUE(main.running());

  TerminateProcess(info.hProcess, 9);
  WaitForSingleObject(info.hProcess, kProcessEndLimitMs);
  CloseHandle(info.hProcess);
  EXPECT_TRUE(main.ends());
  EXPECT_TRUE(helper.ends());
  EXPECT_TRUE(testing::eventually([&] { return !isProfileLockHeld(profile); }));
}

TEST_F(BrowserLaunchTest, ASecondLaunchOnARunningProfileIsRefusedUntilTheFirstEnds) {
  std::string profile = folder.file("profile");
  auto first = driver();
  auto second = driver();  // as another copy of the program would
  ASSERT_TRUE(first->launchBrowser("about:blank", {profile, "", ""}).ok());
  int firstPage = lastPage;

  for (auto* launching : {first.get(), second.get()}) {
    auto refused = launching->launchBrowser("about:blank", {profile, "", ""});
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure(), FailureKind::LaunchFailed);
    EXPECT_EQ(refused.message(), kProfileInUseElsewhere);
  }
  EXPECT_TRUE(first->isPageAlive(firstPage)) << "the refused launches left the running browser alone";

  ASSERT_TRUE(first->closeBrowser(firstPage).ok());
  auto again = second->launchBrowser("about:blank", {profile, "", ""});
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_TRUE(second->evaluate(lastPage, "6 * 7").ok);
}

// A browser that ends at once, or never answers, fails the launch with the reason, leaves nothing
// running and the profile free.
TEST_F(BrowserLaunchTest, ABrowserThatEndsAtOnceOrNeverAnswersFailsTheLaunch) {
  struct Case {
    const char* mode;
    const char* error;
  };
  for (const Case& c : {Case{"exit", "the browser did not answer: browser closed"},
                        Case{"silent", "the browser did not answer: browser not answering"}}) {
    SCOPED_TRACE(c.mode);
    std::string profile = folder.file(c.mode);
    auto config = configWith({std::string("--stand-in-mode=") + c.mode});
    config.timeouts.launch = 3s;
    config.timeouts.closeGrace = 2s;
    CdpBrowserDriver d(config);
    ASSERT_TRUE(d.initBrowser(standInBrowser(), nullptr));
    auto failed = d.launchBrowser("about:blank", {profile, "", ""});
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.failure(), FailureKind::LaunchFailed);
    EXPECT_EQ(failed.message(), c.error);
    EXPECT_FALSE(d.isProfileInUse(profile));
    if (std::string_view(c.mode) == "silent") {
      auto pids = standInPids(profile);
      ASSERT_EQ(pids.size(), 2u);
      for (DWORD pid : pids) EXPECT_TRUE(WatchedProcess(pid).ends()) << pid;
    }
  }
}

TEST_F(BrowserLaunchTest, AnExecutableThatIsNoProgramFailsTheLaunchNamingIt) {
  std::string fake = folder.write("chrome.exe", "not a program");
  CdpBrowserDriver d(configWith());
  ASSERT_TRUE(d.initBrowser(fake, nullptr));
  auto failed = d.launchBrowser("about:blank", {folder.file("profile"), "", ""});
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure(), FailureKind::LaunchFailed);
  EXPECT_NE(failed.message().find("cannot start " + fake + ": "), std::string::npos) << failed.message();
  EXPECT_FALSE(d.isProfileInUse(folder.file("profile")));
}

// A browser that stops reading its pipe must not hold the caller, nor the closing, for good.
TEST_F(BrowserLaunchTest, ABrowserThatStopsReadingFailsCallsAndStillCloses) {
  std::string profile = folder.file("profile");
  auto config = configWith({"--stand-in-mode=deaf"});
  config.timeouts.call = 5s;
  config.timeouts.closeGrace = 2s;
  CdpBrowserDriver d(config);
  ASSERT_TRUE(d.initBrowser(standInBrowser(), [this](int page, int) { lastPage = page; }));
  ASSERT_TRUE(d.launchBrowser("about:blank", {profile, "", ""}).ok());
  int page = lastPage;
  auto pids = standInPids(profile);
  ASSERT_EQ(pids.size(), 2u);

  std::string longScript = "'" + std::string(4 << 20, 'x') + "'.length";  // more than any pipe buffer
  EXPECT_FALSE(d.evaluate(page, longScript).ok);
  EXPECT_FALSE(d.evaluate(page, "6 * 7").ok);
  d.closeBrowser(page);
  for (DWORD pid : pids) EXPECT_TRUE(WatchedProcess(pid).ends()) << pid;
  EXPECT_FALSE(d.isProfileInUse(profile));
}

}  // namespace
}  // namespace vidrella::browser
