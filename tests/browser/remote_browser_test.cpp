// Account browsers that run elsewhere (a Grid), with a stand-in for the other machine: a headless
// Chromium started here on a throwaway profile, whose files live in a folder of their own. The driver
// must treat it as remote: the account's profile stays untouched, the kept login goes in before the first
// page, the login is kept again when the browser closes, and files reach the page through the host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "browser/browser_process.h"
#include "browser/cdp_browser_driver.h"
#include "browser/login_state.h"
#include "eventually.h"
#include "headless_browser.h"
#include "local_http_server.h"
#include "temp_dir.h"

namespace vidrella::browser {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// What a Grid does with the DevTools socket of a session deleted meanwhile: it keeps the socket open, takes
// every message and answers none.
struct Silence {
  std::atomic<bool> on{false};
  std::mutex mutex;
  std::vector<std::string> swallowed;  // the messages sent while silent

  std::size_t count() {
    std::lock_guard lock(mutex);
    return swallowed.size();
  }
};

// The connection to a stand-in browser, silent once `silence` is on.
class SilenceablePipe final : public MessagePipe {
 public:
  SilenceablePipe(std::unique_ptr<MessagePipe> inner, Silence& silence)
      : inner_(std::move(inner)), silence_(silence) {}
  bool write(std::string_view message) override {
    if (!silence_.on) return inner_->write(message);
    std::lock_guard lock(silence_.mutex);
    silence_.swallowed.emplace_back(message);
    return true;
  }
  std::optional<std::string> read() override {
    for (;;) {
      std::optional<std::string> message = inner_->read();
      if (!message || !silence_.on) return message;
    }
  }
  void shutdown() override { inner_->shutdown(); }

 private:
  std::unique_ptr<MessagePipe> inner_;
  Silence& silence_;
};

// The other machine: each start launches a headless Chromium on a profile of its own there.
class StandInMachine final : public RemoteBrowsers {
 public:
  explicit StandInMachine(std::string folder) : folder_(std::move(folder)) {}

  // Every start gets its own profile folder, numbered by the counter just raised, so the first one
  // is profile-1. The counter goes up before the launch, so a start that fails is counted too.
  std::unique_ptr<BrowserHost> start(const std::vector<std::string>& switches, std::stop_token,
                                     std::string& error) override {
    ++starts;
    // Recorded before this class adds its own arguments, so tests see exactly what the driver
    // asked for; a later start overwrites the list.
    switchesSeen = switches;
    std::vector<std::string> arguments = switches;
    arguments.push_back("--user-data-dir=" + folder_ + "/profile-" + std::to_string(starts.load()));
    // The "--" ends the switches, so these have to come last: anything added after it would be
    // read as an address.
    arguments.insert(arguments.end(), {"--no-sandbox", "--", "about:blank"});
    auto process = startBrowserProcess(testing::kChromium, arguments, error);
    if (!process) return nullptr;
    return std::make_unique<Host>(std::move(process), *this);
  }
  std::optional<int> freeSlots() override { return 3; }
  std::string printableAddress() const override { return "stand-in"; }

  std::atomic<int> starts{0};
  std::atomic<int> ended{0};
  std::vector<std::string> switchesSeen;
  std::vector<std::string> carried;  // local paths carried over
  Silence silence;                   // of every browser's connection

 private:
  class Host final : public BrowserHost {
   public:
    Host(std::unique_ptr<BrowserHost> process, StandInMachine& machine)
        : process_(std::move(process)), machine_(machine) {}
    std::unique_ptr<MessagePipe> takePipe() override {
      return std::make_unique<SilenceablePipe>(process_->takePipe(), machine_.silence);
    }
    long processId() const override { return 0; }
    bool waitForExit(std::chrono::milliseconds wait) override { return process_->waitForExit(wait); }
    void kill() override {
      if (!killed_.exchange(true)) ++machine_.ended;
      process_->kill();
    }
    bool remote() const override { return true; }
    std::optional<std::string> fileForBrowser(const std::string& local, std::stop_token,
                                              std::string&) override {
      std::lock_guard lock(machine_.mutex_);
      machine_.carried.push_back(local);
      std::string there = machine_.folder_ + "/carried-" + std::to_string(machine_.carried.size()) + "-" +
                          std::filesystem::path(local).filename().string();
      std::filesystem::copy_file(local, there, std::filesystem::copy_options::overwrite_existing);
      return there;
    }

   private:
    std::unique_ptr<BrowserHost> process_;
    StandInMachine& machine_;
    std::atomic<bool> killed_{false};
  };

  std::string folder_;
  std::mutex mutex_;
};

class RemoteBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.server().Get("/page", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex);
        firstCookieHeader.emplace_back(request.get_header_value("Cookie"));
      }
      response.set_header("Set-Cookie", "fresh=from-the-platform; Path=/; Max-Age=3600");
      response.set_content(
          R"(<!doctype html><meta charset="utf-8"><input type="file" id="f"><button id="go">go</button>
        <script>document.getElementById('f').addEventListener('change',
          e => { window.picked = e.target.files[0].name + ':' + e.target.files[0].size; });</script>)",
          "text/html; charset=utf-8");
    });
    ASSERT_GT(site.start(), 0);
    machine = std::make_shared<StandInMachine>(elsewhere.path());
    ASSERT_TRUE(driver.initBrowser(testing::kChromium, {}).value());
    driver.useRemoteBrowsers(machine, {"127.0.0.1"});
  }
  void TearDown() override { (void)driver.closeAllBrowsers(); }

  std::string profile() const { return account.file("profile"); }
  // Takes the cookies as the text of a JSON array and writes them in the kept login's file format.
  // Call it before launching, since the login goes in at launch.
  void keepLogin(const std::string& cookies) {
    std::filesystem::create_directories(profile());
    account.write("profile/" + std::string(kLoginStateFileName), R"({"cookies":)" + cookies + "}");
  }

  // What the site's threads write outlives the site, which stops before it (members go in reverse).
  std::mutex mutex;
  // One entry for each request of /page, in order of arrival, with an empty string when the
  // browser sent no cookie.
  std::vector<std::string> firstCookieHeader;
  TempDir account;
  TempDir elsewhere;
  testing::LocalHttpServer site;
  std::shared_ptr<StandInMachine> machine;
  CdpBrowserDriver driver{testing::headlessConfig()};
};

TEST_F(RemoteBrowserTest, KeptLoginGoesInBeforeTheFirstPageAndComesBackWithWhatThePlatformSet) {
  keepLogin(R"([{"name":"login","value":"secret-token","domain":"127.0.0.1","path":"/","expires":4102444800},
                {"name":"other","value":"x","domain":"elsewhere.example","path":"/"}])");
  DriverResult<int> id = driver.launchBrowser(site.url("/page"), LaunchOptions{profile(), "1200,800", ""});
  ASSERT_GT(id.value(), 0) << id.reason();
  EXPECT_EQ(machine->starts, 1);
  EXPECT_TRUE(driver.browserIsRemote(id.value()));
  EXPECT_EQ(driver.remoteBrowserRoom(), 3);
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(firstCookieHeader.empty());
    EXPECT_EQ(firstCookieHeader.front(), "login=secret-token");  // the other domain's cookie stays home
  }
  // The account's own profile was never used as a browser profile.
  EXPECT_FALSE(std::filesystem::exists(profile() + "/Default"));
  EXPECT_TRUE(std::find(machine->switchesSeen.begin(), machine->switchesSeen.end(),
                        "--window-size=1200,800") != machine->switchesSeen.end());

  int page = driver.listPagesOf(id.value()).front();
  ASSERT_TRUE(driver.closeBrowser(page).value());
  EXPECT_EQ(machine->ended, 1);
  std::string kept = account.read("profile/" + std::string(kLoginStateFileName));
  EXPECT_NE(kept.find("secret-token"), std::string::npos);
  EXPECT_NE(kept.find("from-the-platform"), std::string::npos);
  EXPECT_EQ(kept.find("elsewhere.example"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(LoginState::fileOf(profile()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The Windows program, or one on a desktop, shows its own browsers' windows; a browser on a Grid node
// still starts headless (the stand-in machine, like many a node, has no display to show one on).
TEST_F(RemoteBrowserTest, ABrowserElsewhereIsHeadlessAlsoWhenThisMachineShowsWindows) {
  CdpDriverConfig windowed = testing::headlessConfig();
  windowed.headless = false;
  CdpBrowserDriver shown{windowed};
  ASSERT_TRUE(shown.initBrowser(testing::kChromium, {}).value());
  shown.useRemoteBrowsers(machine, {"127.0.0.1"});
  DriverResult<int> id = shown.launchBrowser(site.url("/page"), LaunchOptions{profile(), "1200,800", ""});
  EXPECT_TRUE(std::find(machine->switchesSeen.begin(), machine->switchesSeen.end(), "--headless") !=
              machine->switchesSeen.end());
  ASSERT_GT(id.value(), 0) << id.reason();
  EXPECT_TRUE(shown.waitPageLoaded(shown.listPagesOf(id.value()).front()).value());
  (void)shown.closeAllBrowsers();
}

TEST_F(RemoteBrowserTest, FilesForTheFileInputTravelToTheBrowsersMachine) {
  std::string video = account.write("素材/视频 一.mp4", std::string(300000, 'v'));
  DriverResult<int> id = driver.launchBrowser(site.url("/page"), LaunchOptions{profile(), "", ""});
  ASSERT_GT(id.value(), 0) << id.reason();
  int page = driver.listPagesOf(id.value()).front();
  ASSERT_TRUE(driver.waitPageLoaded(page).value());
  DriverResult<bool> given = driver.setUploadFile(page, 1, video);
  ASSERT_TRUE(given.value()) << given.reason();
  EXPECT_EQ(machine->carried, std::vector<std::string>{video});
  EXPECT_TRUE(testing::eventually([&] {
    return driver.evaluate(page, "window.picked || ''").value() == "carried-1-视频 一.mp4:300000";
  }));
  // A file that is not there is refused here, before anything travels.
  EXPECT_FALSE(driver.setUploadFile(page, 1, account.file("素材/missing.mp4")).value());
  EXPECT_EQ(machine->carried.size(), 1u);
}

TEST_F(RemoteBrowserTest, TheOperatorsLoginWindowStaysOnThisMachine) {
  LaunchOptions options{profile(), "", ""};
  options.onThisMachine = true;
  DriverResult<int> id = driver.launchBrowser(site.url("/page"), options);
  ASSERT_GT(id.value(), 0) << id.reason();
  EXPECT_EQ(machine->starts, 0);
  EXPECT_FALSE(driver.browserIsRemote(id.value()));
  EXPECT_TRUE(std::filesystem::exists(profile() + "/Default"));
}

TEST_F(RemoteBrowserTest, ALoginMadeInTheLoginWindowTravelsToTheRemoteBrowser) {
  LaunchOptions here{profile(), "", ""};
  here.onThisMachine = true;
  DriverResult<int> login = driver.launchBrowser(site.url("/page"), here);
  ASSERT_GT(login.value(), 0) << login.reason();
  ASSERT_TRUE(driver.waitPageLoaded(driver.listPagesOf(login.value()).front()).value());
  ASSERT_TRUE(driver.closeBrowsersOn(profile()).value());  // the operator closes the login window
  EXPECT_FALSE(std::filesystem::exists(LoginState::fileOf(profile())));  // a local browser keeps its own

  DriverResult<int> id = driver.launchBrowser(site.url("/page"), LaunchOptions{profile(), "", ""});
  ASSERT_GT(id.value(), 0) << id.reason();
  std::lock_guard lock(mutex);
  ASSERT_EQ(firstCookieHeader.size(), 2u);
  EXPECT_EQ(firstCookieHeader[1], "fresh=from-the-platform");
}

// A remote browser whose connection takes messages and answers none is gone: the first command that
// times out asks the browser once whether it still answers, and nothing more is sent after that.
TEST_F(RemoteBrowserTest, AConnectionThatNoLongerAnswersCountsAsGoneAfterItsFirstTimeout) {
  CdpDriverConfig config = testing::headlessConfig();
  config.timeouts.call = 4s;
  config.timeouts.probe = 4s;
  CdpBrowserDriver impatient(config);
  ASSERT_TRUE(impatient.initBrowser(testing::kChromium, {}).value());
  impatient.useRemoteBrowsers(machine, {"127.0.0.1"});
  DriverResult<int> id = impatient.launchBrowser(site.url("/page"), LaunchOptions{profile(), "", ""});
  ASSERT_GT(id.value(), 0) << id.reason();
  int page = impatient.listPagesOf(id.value()).front();
  ASSERT_TRUE(impatient.waitPageLoaded(page).value());
  ASSERT_TRUE(impatient.clickElement(page, "#go").ok());

  machine->silence.on = true;
  DriverResult<bool> click = impatient.clickElement(page, "#go");
  EXPECT_EQ(click.failure(), FailureKind::BrowserGone) << click.reason();
  EXPECT_FALSE(impatient.isPageAlive(page));
  EXPECT_EQ(machine->silence.count(), 2u) << "the click and the one question whether the browser answers";
  EXPECT_EQ(impatient.getPageUrl(page).failure(), FailureKind::BrowserGone);
  EXPECT_EQ(impatient.clickElement(page, "#go").failure(), FailureKind::BrowserGone);
  EXPECT_EQ(machine->silence.count(), 2u) << "nothing is sent to a browser that is gone";
  (void)impatient.closeAllBrowsers();
  EXPECT_EQ(machine->ended, 1);
}

// For mp.sohu.com the parent domain (a), the host itself (b), a subdomain (c) and a different
// letter case (f) belong. A name that merely ends in the same letters (d) or begins with them (e)
// does not, and an entry that is no object is skipped without an error.
TEST(LoginStateTest, OnlyThePlatformsCookiesBelongToTheLogin) {
  LoginState login({"mp.sohu.com"});
  nlohmann::json cookies = nlohmann::json::parse(R"([
    {"name":"a","value":"1","domain":".sohu.com","path":"/","session":true,"expires":-1,"size":2},
    {"name":"b","value":"2","domain":"mp.sohu.com","path":"/","session":false,"expires":4102444800},
    {"name":"c","value":"3","domain":"passport.mp.sohu.com","path":"/"},
    {"name":"d","value":"4","domain":".notsohu.com","path":"/"},
    {"name":"e","value":"5","domain":"sohu.com.evil.example","path":"/"},
    {"name":"f","value":"6","domain":"MP.SOHU.COM","path":"/"},
    "not a cookie"])");
  nlohmann::json kept = login.platformCookies(cookies);
  std::vector<std::string> names;
  for (const auto& cookie : kept) names.push_back(cookie["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "f"}));
  // The input marks this one as a session cookie with expires -1; that number must not be stored
  // as if it were a real expiry time.
  EXPECT_FALSE(kept[0].contains("expires"));  // a session cookie stays one
  EXPECT_FALSE(kept[0].contains("size"));
  EXPECT_EQ(kept[1]["expires"], 4102444800);
}

}  // namespace
}  // namespace vidrella::browser
