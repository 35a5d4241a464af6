// A page load through a proxy that asks for Basic credentials (answered by the driver over DevTools)
// against the same load through a proxy that asks nothing. One headless Chromium behind each loopback
// proxy; the page (bench_site.h) is fetched whole on every load. After the first load of each browser
// and a few warm-up loads, the two browsers load the page in turns (the order swapped every round, so
// that the machine's load falls on both alike), and the program prints the median and the 90th
// percentile of each and the ratios authenticated / plain:
//   wall       navigate, the driver's waitPageLoaded, until the new document's load event has ended
//   load event the document's own loadEventEnd (from its navigation start; no polling in it)
//   document   the document's responseStart: its request through the proxy (and, with credentials,
//              its pause in the DevTools Fetch domain)
// Usage: bench_proxy [browser executable] [loads] [warm-up loads]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
      if (r.ok && r.value.is_array() && r.value[0] == search) {
        auto end = Clock::now();
        if (r.value[3] != BenchSite::kSubresources || r.value[4] != true) {
          return failed(
              "load " + std::to_string(number) + " fetched " + r.value[3].dump() + " " +
              driver
                  .evaluate(page_, "JSON.stringify(performance.getEntriesByType('resource').map(e=>e.name))")
                  .value.dump() +
              " resources, images whole: " + r.value[4].dump());
        }
        return LoadTimes{std::chrono::duration<double, std::milli>(end - start).count(),
                         r.value[1].get<double>(), r.value[2].get<double>()};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return failed("load " + std::to_string(number) + " did not finish in two minutes");
  }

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

struct Series {
  std::vector<double> wall, loadEvent, document;
  void add(const LoadTimes& t) {
    wall.push_back(t.wallMs);
    loadEvent.push_back(t.loadEventMs);
    document.push_back(t.documentMs);
  }
};

void printRow(const char* figure, const std::vector<double>& plain, const std::vector<double>& authed) {
  Spread p = spreadOf(plain), a = spreadOf(authed);
  std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.3f | %.3f |\n", figure, p.median, p.p90, a.median, a.p90,
              a.median / p.median, a.p90 / p.p90);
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

int countAuthorised(const testing::LoopbackHttpProxy& proxy, bool authorised) {
  auto log = proxy.log();
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const auto& r) { return r.authorised == authorised; }));
}

int run(const std::string& executable, int loads, int warmUps) {
  BenchSite site;
  if (site.start() == 0) return std::fprintf(stderr, "the site did not start\n"), 1;
  CdpBrowserDriver driver(testing::headlessConfig());
  if (!driver.initBrowser(executable, {}).value()) return std::fprintf(stderr, "no browser\n"), 1;

  ProxiedBrowser plain("plain", "", "");
  ProxiedBrowser authed("authenticated", "account-7", "s3cret-pass");
  if (!plain.launch(driver) || !authed.launch(driver)) return 1;

  int number = 0;
  std::printf("page: 1 document + %d subresources, %zu bytes; %d loads each after %d warm-up loads\n",
              BenchSite::kSubresources, site.pageBytes(), loads, warmUps);
  std::printf("first load (the proxy's challenge, if any): plain ");
  auto firstPlain = plain.load(driver, site, ++number);
  auto firstAuthed = authed.load(driver, site, ++number);
  if (!firstPlain || !firstAuthed) return 1;
  std::printf(
      "%.1f ms (load event %.1f, document %.1f), authenticated %.1f ms (load event %.1f, document "
      "%.1f); challenges so far: %d\n",
      firstPlain->wallMs, firstPlain->loadEventMs, firstPlain->documentMs, firstAuthed->wallMs,
      firstAuthed->loadEventMs, firstAuthed->documentMs, authed.proxy().challenges());

  Series plainTimes, authedTimes;
  for (int round = 0; round < warmUps + loads; ++round) {
    ProxiedBrowser* order[2] = {&plain, &authed};
    if (round % 2 == 1) std::swap(order[0], order[1]);
    for (ProxiedBrowser* b : order) {
      auto t = b->load(driver, site, ++number);
      if (!t) return 1;
      if (round >= warmUps) (b == &plain ? plainTimes : authedTimes).add(*t);
    }
  }

  std::printf(
      "\n| figure (ms) | plain median | plain p90 | authenticated median | authenticated p90 | "
      "ratio of medians | ratio of p90s |\n|---|---|---|---|---|---|---|\n");
  printRow("wall", plainTimes.wall, authedTimes.wall);
  printRow("load event", plainTimes.loadEvent, authedTimes.loadEvent);
  printRow("document", plainTimes.document, authedTimes.document);

  int expected = number * (BenchSite::kSubresources + 1);
  std::printf("\nrequests served by the site: %d of %d expected (every load fetched everything)\n",
              site.requestsServed(), expected);
  std::printf(
      "authenticated proxy: %d challenges (407), %d requests with credentials; plain proxy: %d "
      "requests; refusal: \"%s\"\n",
      authed.proxy().challenges(), countAuthorised(authed.proxy(), true),
      countAuthorised(plain.proxy(), true), authed.proxyRefusal(driver).c_str());
  std::printf("requests that drew the challenge: %s\n", challengedPaths(authed.proxy()).c_str());
  driver.closeAllBrowsers();
  return site.requestsServed() == expected ? 0 : 1;
}

}  // namespace
}  // namespace vidrella::bench

int main(int argc, char** argv) {
  std::string executable = argc > 1 ? argv[1] : vidrella::testing::kChromium;
  int loads = argc > 2 ? std::atoi(argv[2]) : 40;
  int warmUps = argc > 3 ? std::atoi(argv[3]) : 5;
  if (loads < 1 || warmUps < 0) {
    std::fprintf(stderr, "usage: bench_proxy [browser executable] [loads >= 1] [warm-up loads >= 0]\n");
    return 2;
  }
  return vidrella::bench::run(executable, loads, warmUps);
}
