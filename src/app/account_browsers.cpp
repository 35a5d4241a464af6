#include "app/account_browsers.h"

#include "accounts/account_files.h"
#include "app/run_services.h"
#include "run/publisher.h"
#include "run/run_controls.h"

namespace vidrella::app {

namespace columns = run::columns;

AccountBrowsers::AccountBrowsers(RunServices& run, LiveViewOpener openView)
    : run_(run), openView_(std::move(openView)) {}

bool AccountBrowsers::holdsBrowser(const std::string& cacheId) {
  return newestPage(cacheId) > 0;
}

bool AccountBrowsers::viewOnly(const std::string& cacheId) {
  return run_.controller().inTurn(cacheId);
}

int AccountBrowsers::newestPage(const std::string& cacheId) {
  std::string profile = run_.loginSetup().profileFolder(cacheId);
  if (cacheId.empty() || profile.empty()) return 0;
  browser::BrowserDriver& driver = run_.driver();
  std::vector<int> browsers = driver.browsersOn(profile);
  for (auto browser = browsers.rbegin(); browser != browsers.rend(); ++browser) {
    std::vector<int> pages = driver.listPagesOf(*browser);
    for (auto page = pages.rbegin(); page != pages.rend(); ++page)
      if (driver.isPageAlive(*page)) return *page;
  }
  return 0;
}

std::shared_ptr<browser::LiveView> AccountBrowsers::openLiveView(const std::string& cacheId,
                                                                 std::string& why) {
  int page = newestPage(cacheId);
  if (page == 0) {
    why = kNoBrowserOpen;
    return nullptr;
  }
  std::lock_guard lock(viewsMutex_);
  std::erase_if(views_, [](const auto& entry) { return entry.second.expired(); });
  if (std::shared_ptr<browser::LiveView> shared = views_[page].lock(); shared && !shared->ended())
    return shared;
  RunServices& run = run_;
  std::shared_ptr<browser::LiveView> view = openView_(
      run.driver(), page, [&run, cacheId] { return run.controller().inTurn(cacheId); }, why);
  if (!view && why.empty()) why = kNoBrowserOpen;
  if (view) views_[page] = view;
  return view;
}

// The login window's refusals, and those of a person far away: an account not in the list, one a turn
// works for (its page is the publication's), one whose setup is still opening its browser.
std::string AccountBrowsers::loginRefusal(const std::string& cacheId) {
  if (cacheId.empty() || !run_.model().cellOfRow(columns::kAccountId, cacheId, columns::kAccountId))
    return std::string(kNoSuchAccount) + cacheId;
  if (run_.controller().inTurn(cacheId)) return std::string(kAccountPublishing);
  std::string problem;
  if (!accounts::AccountFiles(run_.runDir()).proxyOf(cacheId, &problem))
    return std::string(accounts::kUnreadableAccountFile) + problem;
  return {};
}

std::string AccountBrowsers::openForLogin(const std::string& cacheId) {
  if (std::string refused = loginRefusal(cacheId); !refused.empty()) return refused;
  {
    std::lock_guard lock(mutex_);
    if (!opening_.insert(cacheId).second) return std::string(kBrowserOpening);
  }
  run_.startLoginSetup(cacheId, [this, cacheId](const publish::OpenedBrowser& opened, std::stop_token stop) {
    afterOpened(cacheId, opened, stop);
  });
  return {};
}

void AccountBrowsers::afterOpened(const std::string& cacheId, const publish::OpenedBrowser& opened,
                                  std::stop_token stop) {
  {
    std::lock_guard lock(mutex_);
    opening_.erase(cacheId);
  }
  if (!opened.nickname.empty()) return showLoggedIn(cacheId, false);
  form::FormModel& model = run_.model();
  std::string nickname = run_.loginSetup().awaitLogin(
      cacheId, opened,
      [&model, &cacheId](std::string_view text) {
        model.setCellOfRow(columns::kAccountId, cacheId, columns::kNickname, text);
      },
      stop);
  if (!nickname.empty()) showLoggedIn(cacheId, true);
}

// A status that asks for a login is out of date once the page shows one; a login made just now is told
// whatever the status said. A turn that began meanwhile writes its own.
void AccountBrowsers::showLoggedIn(const std::string& cacheId, bool loginMadeNow) {
  form::FormModel& model = run_.model();
  std::string status = model.cellOfRow(columns::kAccountId, cacheId, columns::kStatus).value_or("");
  bool askedForLogin = status == run::turnEndingStatus(run::FailureReason::NotLoggedIn);
  if ((loginMadeNow || askedForLogin) && !run_.controller().inTurn(cacheId))
    model.setCellOfRow(columns::kAccountId, cacheId, columns::kStatus, kLoggedInStatus);
}

}  // namespace vidrella::app
