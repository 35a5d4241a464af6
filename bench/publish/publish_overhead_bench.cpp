// What publishing costs beyond its waits, on the practice platform with a real headless Chromium.
//
// 1. Browser start: from launching an account's browser to its add-video page showing the page marker,
//    three ways, each `launches` times on the same logged-in profile:
//      bare     Chromium alone (`--headless --dump-dom`), until its DOM holds the marker
//      driver   the program's browser driver: launch and poll the page source until the marker shows
//      account  the program's account browser (profile release, launch, page wait, nickname), and
//               how much of that time it paused (between its looks at the page, and in the driver's polls)
// 2. Publications at one turn at a time: each video's wall time, the waits the publishing steps fix
//    (the session's pauses, which include following the platform's upload), the driver's pauses
//    (keystroke pauses and polls while a page loads), and what is left: the program's own time, which
//    still holds every DevTools round trip and the page's own work.
//
// Usage: bench_publish [videos] [launches] [browser executable]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "browser/cdp_browser_driver.h"
#include "common/clock.h"
#include "form/control_names.h"
#include "form/form_model.h"
#include "practice/practice_server.h"
#include "publish/category_catalog.h"
#include "publish/login_setup.h"
#include "publish/publish_session.h"
#include "run/account_turn.h"
#include "run/run_board.h"
#include "run/turn_timing.h"

namespace {

namespace fs = std::filesystem;
using namespace vidrella;
using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point began) {
  return std::chrono::duration<double>(Steady::now() - began).count();
}

// Real time that also adds up how long its waits took.
class TallyingClock final : public Clock {
 public:
  TimePoint now() const override { return real_.now(); }
  bool waitFor(std::chrono::milliseconds duration, std::stop_token stop) override {
    Steady::time_point began = Steady::now();
    bool whole = real_.waitFor(duration, std::move(stop));
    waited_ += std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - began).count();
    return whole;
  }
  std::unique_ptr<PeriodicTask> every(std::chrono::milliseconds period, std::function<void()> tick) override {
    return real_.every(period, std::move(tick));
  }
  double waitedSeconds() const { return static_cast<double>(waited_.load()) / 1e6; }

 private:
  RealClock real_;
  std::atomic<long long> waited_{0};
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void writeFile(const fs::path& path, std::size_t bytes, char fill) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
}

// Chromium alone: the time until its dumped DOM holds the marker (the dump follows the page's load).
double bareLaunch(const std::string& executable, const std::string& profile, const std::string& url,
                  const std::string& marker) {
  // Chromium refuses to run as root inside its sandbox; the driver leaves it out there too.
  std::string sandbox = ::geteuid() == 0 ? "--no-sandbox " : "";
  std::string command = "'" + executable +
                        "' --headless --disable-gpu --disable-dev-shm-usage --no-first-run " + sandbox +
                        "--user-data-dir='" + profile + "' --dump-dom '" + url + "' 2>/dev/null";
  Steady::time_point began = Steady::now();
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  std::string dom;
  char chunk[4096];
  double seen = -1;
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, out)) {
    dom.append(chunk, got);
    if (seen < 0 && dom.find(marker) != std::string::npos) seen = secondsSince(began);
  }
  pclose(out);
  if (seen < 0)
    std::fprintf(stderr, "bare Chromium never showed the marker; its DOM began: %.300s\n", dom.c_str());
  return seen;
}

struct Bench {
  Bench(std::string browserPath, fs::path folder)
      : executable(std::move(browserPath)),
        dir(std::move(folder)),
        server((dir / "run/practice").string(), practice::commandLinePracticeOptions()) {}

  std::string executable;
  fs::path dir;
  practice::PracticeServer server;
  TallyingClock sessionClock;
  TallyingClock driverClock;
  std::unique_ptr<browser::CdpBrowserDriver> driver;
  form::FormModel form;
  std::unique_ptr<publish::LoginSetup> login;
  std::unique_ptr<publish::PublishSession> session;
  publish::PlatformProfile profile;

  bool start() {
    if (!server.start()) return false;
    browser::CdpDriverConfig config;
    config.headless = true;
    config.extraArguments = {"--disable-gpu", "--disable-dev-shm-usage"};
    config.clock = &driverClock;
    driver = std::make_unique<browser::CdpBrowserDriver>(config);
    if (!driver->initBrowser(executable, nullptr)) return false;
    publish::PlatformAddress platform{server.baseUrl()};
    std::string runDir = (dir / "run").string();
    login = std::make_unique<publish::LoginSetup>(
        publish::LoginSetupParts{*driver, sessionClock, runDir, platform, {}, {}, profile});
    session = std::make_unique<publish::PublishSession>(
        publish::PublishParts{form, *driver, sessionClock, *login, platform, runDir, profile});
    int row = form.addRow();
    form.setCell(row, form::columns::kAccountId, "101");
    form.setText(publish::publish_controls::kDescriptionTemplate, "{nick}的新视频：{title}");
    publish::CategoryCatalog(form).fillFirstLevel();
    return true;
  }

  std::string addVideoPage() const { return publish::PlatformAddress{server.baseUrl()}.addVideoPage(); }

  double driverLaunch() {
    Steady::time_point began = Steady::now();
    int id = driver->launchBrowser(addVideoPage(), {login->profileFolder("101"), "1280,800", ""}).value();
    if (id == 0) return -1;
    std::vector<int> pages = driver->listPagesOf(id);
    double seen = -1;
    for (int tries = 0; tries < 5000 && !pages.empty() && seen < 0; ++tries)
      if (driver->getPageHtml(pages.front()).value().find(profile.pageMarker) != std::string::npos)
        seen = secondsSince(began);
    driver->closeAllBrowsers();
    return seen;
  }

  struct Launch {
    double wall = 0;
    double waits = 0;
    int page = 0;
    int browserId = 0;
  };
  Launch accountLaunch() {
    double waitedBefore = sessionClock.waitedSeconds() + driverClock.waitedSeconds();
    Steady::time_point began = Steady::now();
    publish::OpenedBrowser opened = login->openAccountBrowser("101", {}, {});
    Launch launch{secondsSince(began), 0, opened.page, opened.browserId};
    launch.waits = sessionClock.waitedSeconds() + driverClock.waitedSeconds() - waitedBefore;
    return launch;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int videos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  int launches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::string executable = argc > 3 ? argv[3] : "/usr/bin/chromium";

  char folder[] = "/tmp/vidrella-publish-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  Bench bench(executable, folder);
  if (!bench.start()) {
    std::fprintf(stderr, "the practice platform or the browser did not start\n");
    return 1;
  }
  std::string profile = bench.login->profileFolder("101");

  // The first start logs the profile in; the figures below all start a logged-in profile.
  bench.accountLaunch();
  bench.driver->closeAllBrowsers();

  std::vector<double> bare, driven, account, accountWaits;
  for (int i = 0; i < launches; ++i) {
    bare.push_back(bareLaunch(executable, profile, bench.addVideoPage(), bench.profile.pageMarker));
    driven.push_back(bench.driverLaunch());
    Bench::Launch launch = bench.accountLaunch();
    account.push_back(launch.wall);
    accountWaits.push_back(launch.waits);
    bench.driver->closeAllBrowsers();
  }
  std::printf("browser start to the add-video page (median of %d, seconds):\n", launches);
  std::printf("  bare Chromium %.2f | program's driver %.2f | account browser %.2f, of which pauses %.2f\n",
              median(bare), median(driven), median(account), median(accountWaits));

  Bench::Launch launch = bench.accountLaunch();
  run::AccountTurn turn("101", 1, 0);
  turn.useBrowser(launch.browserId, launch.page);
  run::RunBoard board(bench.form, nullptr);
  std::printf("publications with the account's browser open (seconds):\n");
  std::printf(
      "| video | published | wall | session waits | driver pauses | program's own "
      "|\n|---|---|---|---|---|---|\n");
  std::vector<double> own;
  for (int v = 1; v <= videos; ++v) {
    fs::path video = fs::path(folder) / "m" / ("清晨的湖面第" + std::to_string(v) + "段.mp4");
    writeFile(video, 200000, 'v');
    writeFile(fs::path(video).replace_extension(".jpg"), 2000, 'j');
    run::GiveUpCheck giveUp(turn, *bench.driver, {});
    run::Attempt attempt{turn, video.string(), [&giveUp] { return giveUp(); }, {}};
    double sessionBefore = bench.sessionClock.waitedSeconds();
    double driverBefore = bench.driverClock.waitedSeconds();
    Steady::time_point began = Steady::now();
    run::PublishOutcome outcome = bench.session->publish(attempt, board);
    double wall = secondsSince(began);
    double sessionWaits = bench.sessionClock.waitedSeconds() - sessionBefore;
    double driverPauses = bench.driverClock.waitedSeconds() - driverBefore;
    own.push_back(wall - sessionWaits - driverPauses);
    std::printf("| %d | %s | %.2f | %.2f | %.2f | %.3f |\n", v, outcome.published ? "yes" : "no", wall,
                sessionWaits, driverPauses, own.back());
  }
  std::printf("program's own time per publication: median %.3f s, most %.3f s\n", median(own),
              *std::max_element(own.begin(), own.end()));
  bench.driver->closeAllBrowsers();
  fs::remove_all(folder);
  return 0;
}
