// A page load through a proxy that asks for Basic credentials (answered by the driver over DevTools)
// against the same load through a proxy that asks nothing. One headless Chromium behind each loopback
// proxy; the page (bench_site.h) is fetched whole on every load. After the first load of each browser
// and a few warm-up loads, the browsers load the page in turns (the order rotated every round, so
// that the machine's load falls on both alike), and the program prints the median and the 90th
// percentile of each and the ratios authenticated / plain:
//   wall       navigate, the driver's waitPageLoaded, until the new document's load event has ended
//   load event the document's own loadEventEnd (from its navigation start; no polling in it)
//   document   the document's responseStart: its request through the proxy (and, with credentials,
//              its pause in the DevTools Fetch domain)
// With "probe", a third browser behind a proxy that asks nothing has DevTools' request interception on,
// pausing nothing: the interception's own cost, apart from the documents' pauses.
// Usage: bench_proxy [browser executable] [loads] [warm-up loads] [probe]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_site.h"
#include "headless_browser.h"
#include "temp_dir.h"
#include "test_proxies.h"

namespace vidrella::bench {
namespace {

using Clock = std::chrono::steady_clock;
using browser::CdpBrowserDriver;

struct LoadTimes {
  double wallMs = 0;
  double loadEventMs = 0;
  double documentMs = 0;
};

// The new document's figures once its load event has ended, the resources it fetched and whether every
// image arrived whole; null while the page still shows the previous document or is loading.
constexpr const char* kLoadedDocument = R"JS((() => {
  const n = performance.getEntriesByType('navigation')[0];
  if (!n || n.loadEventEnd <= 0) return null;
  const images = [...document.images];
  return [location.search, n.loadEventEnd, n.responseStart,
          performance.getEntriesByType('resource').length,
          images.length > 0 && images.every(i => i.complete && i.naturalWidth > 0)];
})())JS";

// One browser behind one proxy, loading the bench page on demand.
class ProxiedBrowser {
 public:
  ProxiedBrowser(std::string name, std::string user, std::string password)
      : name_(std::move(name)),
        user_(user),
        password_(password),
        proxy_(std::move(user), std::move(password)) {}

  const std::string& name() const { return name_; }
  testing::LoopbackHttpProxy& proxy() { return proxy_; }

  bool launch(CdpBrowserDriver& driver) {
    if (proxy_.start() == 0) return fail("the proxy did not start");
    browser::LaunchOptions options{profile_.file("profile"), "1280,900", ""};
    options.proxy = {proxy_.serverSwitchValue(), user_, password_, true};
    browser::DriverResult<int> id = driver.launchBrowser("about:blank", options);
    if (id.value() == 0) return fail("the browser did not start: " + id.reason());
    std::vector<int> pages = driver.listPagesOf(id.value());
    if (pages.empty()) return fail("the browser has no page");
    page_ = pages.front();
    return true;
  }

  std::optional<LoadTimes> load(CdpBrowserDriver& driver, const BenchSite& site, int number) {
    const std::string search = "?load=" + std::to_string(number);
    auto start = Clock::now();
    browser::DriverResult<bool> navigated = driver.navigate(page_, site.pageUrl(number));
    if (!navigated.value()) return failed("navigate: " + navigated.reason());
    browser::DriverResult<bool> loaded = driver.waitPageLoaded(page_);
    if (!loaded.value()) return failed("waitPageLoaded: " + loaded.reason());
    // waitPageLoaded may still have seen the previous document, complete; wait for the new one.
    auto deadline = start + std::chrono::minutes(2);
    while (Clock::now() < deadline) {
      browser::CdpResult r = driver.evaluate(page_, kLoadedDocument);
      if (r.ok() && r.value().is_array() && r.value()[0] == search) {
        auto end = Clock::now();
        if (r.value()[3] != BenchSite::kSubresources || r.value()[4] != true) {
          return failed(
              "load " + std::to_string(number) + " fetched " + r.value()[3].dump() + " " +
              driver
                  .evaluate(page_, "JSON.stringify(performance.getEntriesByType('resource').map(e=>e.name))")
                  .value.dump() +
              " resources, images whole: " + r.value()[4].dump());
        }
        return LoadTimes{std::chrono::duration<double, std::milli>(end - start).count(),
                         r.value()[1].get<double>(), r.value()[2].get<double>()};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return failed("load " + std::to_string(number) + " did not finish in two minutes");
  }

  int page() const { return page_; }
  std::string proxyRefusal(CdpBrowserDriver& driver) const { return driver.proxyRefusal(page_); }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", name_.c_str(), why.c_str());
    return false;
  }
  std::optional<LoadTimes> failed(const std::string& why) {
    fail(why);
    return std::nullopt;
  }

  std::string name_, user_, password_;
  testing::LoopbackHttpProxy proxy_;
  testing::TempDir profile_;
  int page_ = 0;
};

struct Spread {
  double median = 0;
  double p90 = 0;
};

Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto rank = [&](double q) { return values[static_cast<std::size_t>(q * (values.size() - 1) + 0.5)]; };
  return {rank(0.5), rank(0.9)};
}

// One browser's measured loads.
struct Series {
  std::vector<double> wall, loadEvent, document;
  void add(const LoadTimes& t) {
    wall.push_back(t.wallMs);
    loadEvent.push_back(t.loadEventMs);
    document.push_back(t.documentMs);
  }
  std::vector<Spread> spreads() const { return {spreadOf(wall), spreadOf(loadEvent), spreadOf(document)}; }
};

void printHeader() {
  std::printf(
      "\n| browser | wall median | wall p90 | load event median | load event p90 | document median | "
      "document p90 |\n|---|---|---|---|---|---|---|\n");
}

void printRow(const std::string& name, const Series& series) {
  std::printf("| %s |", name.c_str());
  for (const Spread& s : series.spreads()) std::printf(" %.1f ms | %.1f ms |", s.median, s.p90);
  std::printf("\n");
}

void printRatio(const std::string& name, const Series& over, const Series& under) {
  std::printf("| %s |", name.c_str());
  std::vector<Spread> a = over.spreads(), b = under.spreads();
  for (std::size_t i = 0; i < a.size(); ++i)
    std::printf(" %.3f | %.3f |", a[i].median / b[i].median, a[i].p90 / b[i].p90);
  std::printf("\n");
}

std::string challengedPaths(const testing::LoopbackHttpProxy& proxy) {
  std::string paths;
  for (const testing::ProxiedRequest& r : proxy.log()) {
    if (!r.authorised) {
      paths += (paths.empty() ? "" : ", ") + r.method + " " + r.host + r.path.substr(0, r.path.find('?'));
    }
  }
  return paths;
}

int countAuthorised(const testing::LoopbackHttpProxy& proxy) {
  auto log = proxy.log();
  return static_cast<int>(std::count_if(log.begin(), log.end(), [](const auto& r) { return r.authorised; }));
}

// DevTools' request interception switched on in the browser without pausing anything (no address has
// this scheme): what the interception itself costs every request, apart from the documents' pauses.
bool enableInterceptionPausingNothing(CdpBrowserDriver& driver, int page) {
  auto p = driver.page(page);
  return p &&
         p->command("Fetch.enable",
                    {{"patterns", nlohmann::json::array({{{"urlPattern", "bench-pauses-nothing:*"}}})}}, {})
             .ok;
}

int run(const std::string& executable, int loads, int warmUps, bool probe) {
  BenchSite site;
  if (site.start() == 0) return std::fprintf(stderr, "the site did not start\n"), 1;
  CdpBrowserDriver driver(testing::headlessConfig());
  if (!driver.initBrowser(executable, {}).value()) return std::fprintf(stderr, "no browser\n"), 1;

  std::vector<std::unique_ptr<ProxiedBrowser>> browsers;
  browsers.push_back(std::make_unique<ProxiedBrowser>("plain", "", ""));
  browsers.push_back(std::make_unique<ProxiedBrowser>("authenticated", "account-7", "s3cret-pass"));
  if (probe) browsers.push_back(std::make_unique<ProxiedBrowser>("plain, interception on", "", ""));
  for (auto& b : browsers) {
    if (!b->launch(driver)) return 1;
  }
  if (probe && !enableInterceptionPausingNothing(driver, browsers[2]->page())) {
    return std::fprintf(stderr, "Fetch.enable failed\n"), 1;
  }

  std::printf("page: 1 document + %d subresources, %zu bytes; %d loads each after %d warm-up loads\n",
              BenchSite::kSubresources, site.pageBytes(), loads, warmUps);
  int number = 0;
  std::printf("first load (the proxy's challenge, if any):");
  for (auto& b : browsers) {
    auto t = b->load(driver, site, ++number);
    if (!t) return 1;
    std::printf(" %s %.1f ms (load event %.1f, document %.1f);", b->name().c_str(), t->wallMs, t->loadEventMs,
                t->documentMs);
  }
  std::printf(" challenges so far: %d\n", browsers[1]->proxy().challenges());

  std::vector<Series> series(browsers.size());
  for (int round = 0; round < warmUps + loads; ++round) {
    for (std::size_t k = 0; k < browsers.size(); ++k) {
      std::size_t which = (k + static_cast<std::size_t>(round)) % browsers.size();  // each goes first in turn
      auto t = browsers[which]->load(driver, site, ++number);
      if (!t) return 1;
      if (round >= warmUps) series[which].add(*t);
    }
  }

  printHeader();
  printRow(browsers[0]->name(), series[0]);
  printRow(browsers[1]->name(), series[1]);
  printRatio("authenticated / plain", series[1], series[0]);
  if (probe) {
    printRow(browsers[2]->name(), series[2]);
    printRatio("interception on / plain", series[2], series[0]);
  }

  int expected = number * (BenchSite::kSubresources + 1);
  std::printf("\nrequests served by the site: %d of %d expected (every load fetched everything)\n",
              site.requestsServed(), expected);
  std::printf("authenticated proxy: %d challenges (407), %d requests with credentials; refusal: \"%s\"\n",
              browsers[1]->proxy().challenges(), countAuthorised(browsers[1]->proxy()),
              browsers[1]->proxyRefusal(driver).c_str());
  std::printf("requests that drew the challenge: %s\n", challengedPaths(browsers[1]->proxy()).c_str());
  driver.closeAllBrowsers();
  return site.requestsServed() == expected ? 0 : 1;
}

}  // namespace
}  // namespace vidrella::bench

int main(int argc, char** argv) {
  std::string executable = argc > 1 ? argv[1] : vidrella::testing::kChromium;
  int loads = argc > 2 ? std::atoi(argv[2]) : 40;
  int warmUps = argc > 3 ? std::atoi(argv[3]) : 5;
  bool probe = argc > 4 && std::string(argv[4]) == "probe";
  if (loads < 1 || warmUps < 0 || (argc > 4 && !probe)) {
    std::fprintf(stderr,
                 "usage: bench_proxy [browser executable] [loads >= 1] [warm-up loads >= 0] [probe]\n");
    return 2;
  }
  return vidrella::bench::run(executable, loads, warmUps, probe);
}
