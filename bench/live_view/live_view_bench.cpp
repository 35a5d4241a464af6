// The live view as a person would use it, on a page served on loopback to a headless Chromium:
//   frames:  how many pictures a second LiveView hands out while the page runs an animation, and their
//            size, for the console's default bound (1280) and a phone's (720);
//   click:   from LiveView::pointer's press to the page's click event, over N clicks on a button of the
//            same animated page. The page notes the event's time as performance.timeOrigin +
//            performance.now() (wall-clock milliseconds); we read the wall clock before the press. The
//            offset between the two clocks is measured with round trips (the page's time against the
//            middle of the round trip that read it, the shortest of 20) and taken off.
// Prints one line per figure:
//   frames max=<bound> fps=<frames a second> bytes=<mean picture bytes> seconds=<s>
//   click median_ms=<median> p95_ms=<95th percentile> clicks=<n> clock_offset_ms=<offset>
// Usage: live_view_bench [browser executable] [clicks] [seconds of frames]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "browser/cdp_browser_driver.h"
#include "browser/live_view.h"

namespace {

using namespace std::chrono_literals;
using vidrella::browser::CdpBrowserDriver;
using vidrella::browser::LiveView;
using vidrella::browser::PointerAction;

constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><style>
  html, body { margin: 0; }
  #spinner { position: absolute; left: 40px; top: 40px; width: 200px; height: 200px; background: #c33;
             animation: turn 1s linear infinite; }
  @keyframes turn { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
  #target { position: absolute; left: 400px; top: 100px; width: 300px; height: 200px; }
</style></head><body>
<div id="spinner"></div>
<button id="target">click</button>
<p id="text">一段会变的文字</p>
<script>
  window.clicks = [];
  document.getElementById('target').addEventListener('click',
      () => clicks.push(performance.timeOrigin + performance.now()));
  let n = 0;
  setInterval(() => { document.getElementById('text').textContent = '计数 ' + (++n); }, 50);
</script>
</body></html>)html";

double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double pageNumber(CdpBrowserDriver& driver, int page, const std::string& expression) {
  auto r = driver.evaluate(page, expression);
  return r.ok() && r.value().is_number() ? r.value().get<double>() : -1;
}

// The page's wall clock minus ours, from the round trip that was shortest.
double clockOffset(CdpBrowserDriver& driver, int page) {
  double bestTrip = 1e9, offset = 0;
  for (int i = 0; i < 20; ++i) {
    double before = wallMs();
    double there = pageNumber(driver, page, "performance.timeOrigin + performance.now()");
    double after = wallMs();
    if (after - before < bestTrip) {
      bestTrip = after - before;
      offset = there - (before + after) / 2;
    }
  }
  return offset;
}

void frames(CdpBrowserDriver& driver, int page, int bound, std::chrono::seconds duration) {
  LiveView view(driver, page, {}, {bound, bound, 60});
  if (!view.start().value()) {
    std::fprintf(stderr, "no screencast\n");
    std::exit(1);
  }
  auto first = view.frameAfter(0, 30s);
  if (!first) {
    std::fprintf(stderr, "no frame came\n");
    std::exit(1);
  }
  std::uint64_t last = first->number;
  std::uint64_t count = 0, bytes = 0;
  const auto begun = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - begun < duration) {
    auto next = view.frameAfter(last, 1s);
    if (!next) continue;
    count += 1;  // a frame the reader took; any it missed in between were never seen by a person either
    bytes += next->jpeg.size();
    last = next->number;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  std::printf("frames max=%d fps=%.1f bytes=%.0f seconds=%.1f\n", bound, count / seconds,
              count ? static_cast<double>(bytes) / count : 0.0, seconds);
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

void clicks(CdpBrowserDriver& driver, int page, int runs) {
  LiveView view(driver, page, {});
  if (!view.start().value() || !view.frameAfter(0, 30s)) {
    std::fprintf(stderr, "no picture to click on\n");
    std::exit(1);
  }
  auto picture = *view.frameAfter(0, 0ms);
  const double viewportWidth = pageNumber(driver, page, "innerWidth");
  const double viewportHeight = pageNumber(driver, page, "innerHeight");
  // The button's middle, in the picture's pixels.
  const double x = 550 * picture.width / viewportWidth, y = 200 * picture.height / viewportHeight;
  const double offset = clockOffset(driver, page);
  std::vector<double> latencies;
  for (int i = 0; i < runs + 5; ++i) {
    const double pressed = wallMs();
    if (!view.pointer({PointerAction::Press, x, y}).value() ||
        !view.pointer({PointerAction::Release, x, y}).value()) {
      std::fprintf(stderr, "click not relayed\n");
      std::exit(1);
    }
    double clicked = -1;
    for (int wait = 0; wait < 2000 && clicked < 0; ++wait) {
      clicked = pageNumber(
          driver, page, "clicks.length > " + std::to_string(i) + " ? clicks[" + std::to_string(i) + "] : -1");
      if (clicked < 0) std::this_thread::sleep_for(1ms);
    }
    if (clicked < 0) {
      std::fprintf(stderr, "the page saw no click\n");
      std::exit(1);
    }
    if (i >= 5) latencies.push_back(clicked - offset - pressed);  // the first five warm up
    std::this_thread::sleep_for(50ms);                            // a person's clicks are apart
  }
  std::printf("click median_ms=%.1f p95_ms=%.1f clicks=%zu clock_offset_ms=%.2f\n",
              percentile(latencies, 0.5), percentile(latencies, 0.95), latencies.size(), offset);
}

}  // namespace

int main(int argc, char** argv) {
  std::string executable = argc > 1 ? argv[1] : "/usr/bin/chromium";
  int runs = argc > 2 ? std::atoi(argv[2]) : 50;
  auto duration = std::chrono::seconds(argc > 3 ? std::atoi(argv[3]) : 10);

  httplib::Server server;
  server.Get("/",
             [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);

  char profile[] = "/tmp/vidrella-live-view-bench-XXXXXX";
  if (!mkdtemp(profile)) return 1;

  vidrella::browser::CdpDriverConfig config;
  config.headless = true;
  CdpBrowserDriver driver(config);
  std::atomic<int> current = 0;
  (void)driver.initBrowser(executable, [&](int p, int) { current = p; });
  if (driver.launchBrowser("http://127.0.0.1:" + std::to_string(port) + "/", {profile, "1280,900", ""})
          .value() == 0) {
    std::fprintf(stderr, "browser did not start\n");
    return 1;
  }
  const int page = current;
  (void)driver.waitPageLoaded(page);

  frames(driver, page, 1280, duration);
  frames(driver, page, 720, duration);
  clicks(driver, page, runs);

  (void)driver.closeAllBrowsers();
  server.stop();
  serving.join();
  std::filesystem::remove_all(profile);
  return 0;
}
