// Median round trip of getElementText and clickElement on one loaded page of a headless Chromium, over
// the DevTools pipe. The page is served on loopback. Prints one line per operation:
//   <operation> median_us=<median> p90_us=<90th percentile> runs=<n>
// Usage: bench_browser [browser executable] [runs]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/cdp_browser_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string readPage() {
  std::ifstream in(VIDRELLA_BENCH_PAGE);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes the samples by value because it sorts them, and needs at least one. With 500 samples the
// median is index 250, the upper of the two middle values, and the 90th percentile is index 450.
void report(const char* operation, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  double median = micros[micros.size() / 2];
  double p90 = micros[micros.size() * 9 / 10];
  std::printf("%s median_us=%.1f p90_us=%.1f runs=%zu\n", operation, median, p90, micros.size());
}

// Gives one time in microseconds per run. A failed timed run ends the whole program, so the
// printed figures never include a failure.
std::vector<double> measure(int runs, const std::function<bool()>& operation) {
  // Results are ignored here, so a failure during warm-up does not stop the benchmark.
  for (int i = 0; i < 50; ++i) operation();  // warm-up
  std::vector<double> micros;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (!operation()) {
      std::fprintf(stderr, "operation failed\n");
      std::exit(1);
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return micros;
}

}  // namespace

int main(int argc, char** argv) {
  std::string executable = argc > 1 ? argv[1] : "/usr/bin/chromium";
  int runs = argc > 2 ? std::atoi(argv[2]) : 500;

  httplib::Server server;
  std::string page = readPage();
  // The handler reads page by reference, so page has to stay alive until the serving thread is
  // joined.
  server.Get("/",
             [&](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
  // Binding comes before the thread starts, so the port is known here; listen_after_bind then
  // blocks in its own thread.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char profile[] = "/tmp/vidrella-bench-XXXXXX";
  if (!mkdtemp(profile)) return 1;

  vidrella::browser::CdpDriverConfig config;
  config.headless = true;
  vidrella::browser::CdpBrowserDriver driver(config);
  int current = 0;
  // The callback keeps its first argument in current, which is where the page handle comes from
  // after the launch.
  driver.initBrowser(executable, [&](int p, int) { current = p; });
  if (driver.launchBrowser("http://127.0.0.1:" + std::to_string(port) + "/", {profile, "1280,900", ""}) ==
      0) {
    std::fprintf(stderr, "browser did not start\n");
    return 1;
  }
  // Copied so that a later callback cannot change the page being measured.
  int pageHandle = current;
  driver.waitPageLoaded(pageHandle);

  // Comparing the text makes a wrong or empty answer count as a failed run, not as a fast one.
  report("element_text",
         measure(runs, [&] { return driver.getElementText(pageHandle, ".item", 2) == "第二项"; }));
  report("click", measure(runs, [&] { return driver.clickElement(pageHandle, ".btn", 2); }));

  // The browser closes before its profile folder is removed, and stop() must precede join()
  // because the serving thread returns only once listening ends.
  driver.closeAllBrowsers();
  server.stop();
  serving.join();
  std::filesystem::remove_all(profile);
  return 0;
}
