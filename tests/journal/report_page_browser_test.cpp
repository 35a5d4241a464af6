// The report page in a real headless Chromium at a phone's width: one stacked bar per day and account
// that published, a failure bar per day that failed, the evidence thumbnails shown, nothing wider than
// the screen, a screenshot that is not a blank page, and no address in the DOM but the evidence links.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/file_util.h"
#include "headless_browser.h"
#include "journal/journal_files.h"
#include "journal/report_html.h"
#include "temp_dir.h"

namespace vidrella::journal {
namespace {

std::string fileUrl(const std::string& path) {
  return "file://" + files::toFsPath(path).generic_string();
}

// The width and height a PNG's header gives.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
  auto at = [&png](std::size_t i) {
    return (static_cast<unsigned>(static_cast<unsigned char>(png[i])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[i + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[i + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(png[i + 3]));
  };
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  return {at(16), at(20)};
}

TEST(ReportPageInChromium, BarsMatchTheJournalThePageFitsAPhoneAndHoldsNoAddressButItsEvidence) {
  if (!std::filesystem::exists(testing::kChromium)) GTEST_SKIP() << "no Chromium on this machine";
  testing::TempDir dir;
  browser::CdpBrowserDriver driver(testing::headlessConfig());
  ASSERT_TRUE(driver.initBrowser(testing::kChromium, nullptr).value());
  driver.setWorkDirectory(dir.path());
  std::string failingPage =
      dir.write("failing.html", "<body style='background:#fee'><h1>上传失败</h1></body>");
  int browserId = driver.launchBrowser(fileUrl(failingPage), {dir.file("profile"), "390,844"}).value();
  ASSERT_NE(browserId, 0);
  std::vector<int> pages = driver.listPagesOf(browserId);
  ASSERT_FALSE(pages.empty());
  int page = pages.front();
  ASSERT_TRUE(driver.waitPageLoaded(page).value());
  std::string evidenceShot = driver.captureScreenshot(page);
  ASSERT_FALSE(evidenceShot.empty());

  // Three accounts over five days (the fourth quiet); failures with evidence on two reasons.
  struct Entry {
    const char* time;
    const char* account;
    AttemptResult result;
    run::FailureReason reason;
  };
  const std::vector<Entry> entries = {
      {"2026-03-01 08:00:00", "101", AttemptResult::Published, run::FailureReason::None},
      {"2026-03-01 08:10:00", "102", AttemptResult::Published, run::FailureReason::None},
      {"2026-03-01 08:20:00", "101", AttemptResult::Published, run::FailureReason::None},
      {"2026-03-02 08:00:00", "103", AttemptResult::Failed, run::FailureReason::UploadRefused},
      {"2026-03-02 09:00:00", "102", AttemptResult::Published, run::FailureReason::None},
      {"2026-03-03 08:00:00", "101", AttemptResult::Published, run::FailureReason::None},
      {"2026-03-03 08:30:00", "102", AttemptResult::Published, run::FailureReason::None},
      {"2026-03-03 09:00:00", "103", AttemptResult::Published, run::FailureReason::None},
      {"2026-03-03 09:30:00", "103", AttemptResult::Failed, run::FailureReason::NotLoggedIn},
      {"2026-03-05 08:00:00", "102", AttemptResult::GivenUp, run::FailureReason::GivenUp},
      {"2026-03-05 09:00:00", "101", AttemptResult::Published, run::FailureReason::None},
  };
  std::string logs = logsFolder(dir.path());
  JournalWriter writer(logs);
  std::set<std::string> dayAccounts, failingDays;
  int n = 0;
  for (const auto& e : entries) {
    JournalRecord r;
    r.time = e.time;
    r.cacheId = e.account;
    r.nickname = std::string("账号<") + e.account + ">";
    r.result = e.result;
    r.reason = e.reason;
    r.steps = {{"openEditor", 1200 + 100 * n}, {"startUpload", 3000 + 50 * n}};
    if (e.result == AttemptResult::Published) {
      dayAccounts.insert(r.date() + "/" + e.account);
    } else {
      failingDays.insert(r.date());
      r.evidence = files::joinPath(logs, "evidence/证据 #" + std::to_string(n));
      ASSERT_TRUE(files::ensureDirectory(r.evidence));
      ASSERT_TRUE(files::writeFileAtomically(files::joinPath(r.evidence, "screenshot.png"), evidenceShot));
    }
    ASSERT_TRUE(writer.append(r));
    ++n;
  }
  ReportPageWrite written = writeReportPage(dir.path(), "", files::joinPath(logs, "report.html"), "now");
  ASSERT_TRUE(written.written) << written.problem;

  ASSERT_TRUE(driver.navigate(page, "about:blank").value());
  ASSERT_TRUE(driver.waitPageLoaded(page).value());
  std::string blankShot = driver.captureScreenshot(page);
  ASSERT_TRUE(driver.navigate(page, fileUrl(written.path)).value());
  ASSERT_TRUE(driver.waitPageLoaded(page).value());
  auto eval = [&](const std::string& expression) {
    browser::CdpResult r = driver.evaluate(page, expression);
    EXPECT_TRUE(r.ok()) << expression << ": " << r.message();
    return r.value();
  };

  EXPECT_EQ(eval("document.querySelectorAll('#daily g.day').length"), 5);
  EXPECT_EQ(eval("document.querySelectorAll('#daily rect.bar').length"), dayAccounts.size());
  EXPECT_EQ(eval("document.querySelectorAll('#daily rect.fail').length"), failingDays.size());
  EXPECT_EQ(eval("document.querySelectorAll('#reasons rect.reason').length"), 3);
  EXPECT_EQ(eval("document.querySelectorAll('#steps rect.median').length"), 2);
  EXPECT_EQ(eval("document.querySelector('#needs').textContent.includes('配置登陆此账号')"), true);
  // The thumbnails load from the evidence folders.
  ASSERT_TRUE(eval("new Promise(done => { const wait = () => [...document.images].every(i => i.complete)"
                   " ? done(true) : setTimeout(wait, 50); wait(); })")
                  .get<bool>());
  EXPECT_EQ(eval("document.images.length"), 3);
  EXPECT_EQ(eval("[...document.images].every(i => i.naturalWidth > 0)"), true);
  // Readable at a phone's width: the body needs no sideways scrolling (wide charts scroll in their box).
  EXPECT_EQ(eval("document.documentElement.scrollWidth <= window.innerWidth + 1"), true)
      << eval("document.documentElement.scrollWidth + ' > ' + window.innerWidth");

  // Every address the DOM names: src, href and style url(), resolved against the page.
  nlohmann::json addresses = eval(R"((() => {
    const found = [];
    for (const el of document.querySelectorAll('*'))
      for (const attr of el.attributes)
        if (/^(src|href|xlink:href|srcset|action|poster|data)$/i.test(attr.name)) found.push(attr.value);
    const css = [...document.querySelectorAll('style')].map(s => s.textContent).join(' ') +
                [...document.querySelectorAll('[style]')].map(e => e.getAttribute('style')).join(' ');
    for (const m of css.matchAll(/url\(([^)]*)\)/g)) found.push(m[1]);
    return found.map(a => new URL(a, document.baseURI).href);
  })())");
  std::string evidenceRoot = fileUrl(files::joinPath(logs, "evidence")) + "/";
  ASSERT_EQ(addresses.size(), 9u);  // per reason: its folder, its screenshot as a link and as an <img>
  for (const auto& address : addresses)
    EXPECT_EQ(address.get<std::string>().rfind(evidenceRoot, 0), 0u)
        << address << " not below " << evidenceRoot;

  std::string reportShot = driver.captureScreenshot(page);
  auto [width, height] = pngSize(reportShot);
  EXPECT_EQ(pngSize(blankShot), std::make_pair(width, height));
  EXPECT_GT(width, 0u);
  // A blank page compresses to almost nothing; charts, tables and text do not.
  EXPECT_GT(reportShot.size(), 4 * blankShot.size()) << reportShot.size() << " vs " << blankShot.size();
  (void)driver.closeAllBrowsers();
}

}  // namespace
}  // namespace vidrella::journal
