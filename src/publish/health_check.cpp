#include "publish/health_check.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/file_util.h"
#include "common/text.h"
#include "form/control_names.h"
#include "platform/file_ops.h"
#include "publish/browser_error_page.h"
#include "publish/known_pages.h"
#include "publish/page_elements.h"
#include "publish/page_diagnosis.h"
#include "publish/publish_session.h"
#include "run/material_picker.h"

namespace vidrella::publish {
namespace {

namespace columns = form::columns;

namespace mc = run::material_controls;

// "nickname=2 quota=1 progress=-": which entry of each list matched, "-" for none.
std::string selectorsText(const AccountHealth& health) {
  std::string text;
  for (const auto& [key, entry] : health.selectors)
    text += (text.empty() ? "" : " ") + std::string(key) + "=" +
            (entry == 0 ? std::string("-") : std::to_string(entry));
  return text;
}

nlohmann::ordered_json selectorsJson(const AccountHealth& health) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::object();
  for (const auto& [key, entry] : health.selectors) entries[key] = entry;
  return entries;
}

}  // namespace

bool AccountHealth::platformMoved() const {
  return otherPage.starts_with(kPlatformMovedText);
}

std::string healthText(const AccountHealth& health) {
  if (!health.failure.empty()) return "浏览器未能打开";
  if (!health.proxyFailure.empty()) return health.proxyFailure;
  if (health.platformMoved()) return health.otherPage;
  if (!health.otherPage.empty()) return "平台页面未能打开";
  if (!health.loggedIn) return "未登录";
  if (health.quota <= 0) return "今日额度已用完";
  if (health.videos == 0) return "没有素材";
  if (health.missingCovers > 0) return "缺少封面 " + std::to_string(health.missingCovers) + " 个";
  return "可以发布";
}

AccountHealth HealthCheck::check(const std::string& cacheId, const std::string& accountFolder,
                                 std::stop_token stop) {
  AccountHealth health;
  health.cacheId = cacheId;
  form::FormModel& form = parts_.form;
  OpenedBrowser opened = parts_.loginSetup.openAccountBrowser(
      cacheId,
      [&form, &cacheId](std::string_view nickname) {
        form.setCellOfRow(columns::kAccountId, cacheId, columns::kNickname, nickname);
      },
      stop, /*alongsideOthers=*/true);
  health.failure = opened.failure;
  if (opened.page > 0) {
    health.proxyFailure = proxyFailureOf(opened, stop);
    if (health.proxyFailure.empty()) health.otherPage = otherPageThan(opened.page, stop);
    if (health.proxyFailure.empty() && health.otherPage.empty()) readAddVideoPage(health, opened, stop);
    parts_.driver.closeBrowser(opened.page);
  }
  countMaterial(health, accountFolder);
  return health;
}

// The same reading of the page as a run's: behind the account's proxy, an error page or a page that never
// came is the proxy's, and says nothing of the login.
std::string HealthCheck::proxyFailureOf(const OpenedBrowser& opened, std::stop_token stop) const {
  std::string address = parts_.driver.getPageUrl(opened.page, stop).value();
  std::optional<ProxyTrouble> trouble =
      proxyTrouble(parts_.driver, opened.proxy, opened.page, address, opened.loadTimedOut, stop);
  return trouble ? trouble->text() : std::string();
}

// Nothing is read from a page that is not the platform's add-video page: the browser's error page shows
// the host name in a "strong" of its own. Says what the page was instead, "" for the add-video page.
std::string HealthCheck::otherPageThan(int page, std::stop_token stop) const {
  browser::BrowserDriver& driver = parts_.driver;
  std::string address = driver.getPageUrl(page, stop).value();
  if (isBrowserErrorPage(address, driver.getPageHtml(page, stop).value())) {
    std::string error = driver.getElementText(page, kBrowserErrorCode, 1, stop).value();
    if (isProxyError(error)) return std::string(kProxyUnavailable) + "（" + error + "）";
    return (error.empty() ? std::string("browser error page") : error) + " at " + address;
  }
  if (!parts_.platform.isAddVideoPage(address)) {
    if (KnownPages(driver, parts_.platform, parts_.profile).isElsewhere(page, address, stop))
      return std::string(kPlatformMovedText) + address;
    return "another page: " + address;
  }
  // The platform's own error page (a busy server) at the add-video address holds no nickname either:
  // it says nothing of the login.
  if (int status = driver.getPageHttpStatus(page, stop).value(); status >= 400)
    return "HTTP " + std::to_string(status) + " at " + address;
  return {};
}

void HealthCheck::readAddVideoPage(AccountHealth& health, const OpenedBrowser& opened, std::stop_token stop) {
  health.nickname = opened.nickname;
  health.loggedIn = !opened.nickname.empty();
  std::string quota = PageElements(parts_.driver, opened.page, stop).text(parts_.profile.quota).value();
  std::erase(quota, ' ');
  health.quota = text::leadingNumber(quota);
  readSelectors(health, opened.page, stop);
}

void HealthCheck::readSelectors(AccountHealth& health, int page, std::stop_token stop) const {
  PageElements elements(parts_.driver, page, stop);
  for (const NamedSelectors& named : selectorLists(parts_.profile)) {
    bool fileInput = &named.selectors == &parts_.profile.videoInput;
    std::size_t entry =
        (fileInput ? elements.matchingFileInput(named.selectors) : elements.matchingEntry(named.selectors))
            .value();
    health.selectors.emplace_back(named.key, entry);
  }
}

// The picker's view of the folder: its own folder when that is one, else the default folder; with
// subfolders when the picker reads them; covers only count in local-cover mode.
void HealthCheck::countMaterial(AccountHealth& health, const std::string& accountFolder) const {
  const form::FormModel& form = parts_.form;
  std::string folder = files::isDirectory(accountFolder) ? accountFolder : form.text(mc::kDefaultFolder);
  std::vector<std::string> videos = platform::listFiles(folder, "*.mp4", form.checked(mc::kWithSubfolders));
  health.videos = static_cast<int>(videos.size());
  // Without local covers the count of missing ones is left untouched, so absent image files do not
  // affect the verdict.
  if (!form.checked(publish_controls::kLocalCover)) return;
  health.missingCovers =
      static_cast<int>(std::count_if(videos.begin(), videos.end(), [](const std::string& video) {
        return !platform::fileExists(run::coverPathFor(video));
      }));
}

std::vector<AccountHealth> HealthCheck::checkAll(int atOnce, std::stop_token stop) {
  // The rows are copied before the threads start, so the set of accounts stays fixed while the
  // form's cells are being written.
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < parts_.form.rowCount(); ++row) rows.push_back(parts_.form.rowCells(row));
  // Sized in advance: each worker writes only the elements it has claimed and the vector never
  // grows, so the results need no lock.
  std::vector<AccountHealth> results(rows.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The atomic increment gives each index to one worker. With three rows and two workers, rows 0
    // and 1 are claimed first and whoever finishes first takes row 2; an index of 3 or more ends a
    // worker. After a stop request no further row is begun, and the unchecked rows keep default
    // results.
    for (std::size_t i; (i = next++) < rows.size() && !stop.stop_requested();) {
      const std::string& id = rows[i][columns::kAccountId];
      results[i] = check(id, rows[i][columns::kMaterialFolder], stop);
      parts_.form.setCellOfRow(columns::kAccountId, id, columns::kStatus, healthText(results[i]));
    }
  };
  std::vector<std::jthread> workers;
  // At least one worker starts, even when `atOnce` is 0 or negative.
  for (int w = 0; w < std::max(1, atOnce); ++w) workers.emplace_back(worker);
  // Destroying the jthreads joins them. This must happen before the return, because the workers
  // write to `results` through references.
  workers.clear();
  return results;
}

std::string healthTable(const std::vector<AccountHealth>& results) {
  std::ostringstream out;
  out << "账号标识\t昵称\t登录\t额度\t视频\t缺少封面\t结论\t选择器\n";
  for (const AccountHealth& h : results) {
    out << h.cacheId << '\t' << (h.nickname.empty() ? "-" : h.nickname) << '\t' << (h.loggedIn ? "是" : "否")
        << '\t' << h.quota << '\t' << h.videos << '\t' << h.missingCovers << '\t' << healthText(h);
    if (!h.failure.empty()) out << "（" << h.failure << "）";
    if (!h.otherPage.empty() && !h.platformMoved()) out << "（" << h.otherPage << "）";
    out << '\t' << (h.selectors.empty() ? "-" : selectorsText(h)) << '\n';
  }
  return out.str();
}

std::string healthJson(const std::vector<AccountHealth>& results, const std::string& time) {
  nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
  for (const AccountHealth& h : results) {
    accounts.push_back({{"cacheId", h.cacheId},
                        {"nickname", h.nickname},
                        {"loggedIn", h.loggedIn},
                        {"quota", h.quota},
                        {"videos", h.videos},
                        {"missingCovers", h.missingCovers},
                        {"canPublish", h.canPublish()},
                        {"verdict", healthText(h)},
                        {"failure", h.failure},
                        {"proxyFailure", h.proxyFailure},
                        {"otherPage", h.otherPage},
                        {"selectors", selectorsJson(h)}});
  }
  nlohmann::ordered_json document = {{"time", time}, {"accounts", accounts}};
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vidrella::publish
