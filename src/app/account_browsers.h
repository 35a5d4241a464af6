#pragma once
// The browsers the program holds for its accounts, as the remote console lets a person use them: any
// browser the driver started on the account's own profile (a verification left open, a logged-out page,
// a stopped turn's page, a login setup's browser), a live view of its newest page, view-only while a
// turn of the run works for the account, and "登录此账号", the login setup as the window starts it.
// Never another account's browser. Called from the console's connection threads; never waits for a
// browser to open.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "browser/browser_driver.h"
#include "browser/live_view.h"
#include "console/console_backend.h"
#include "publish/login_setup.h"

namespace vidrella::app {

class RunServices;

inline constexpr std::string_view kNoBrowserOpen = "此账号没有打开的浏览器";
inline constexpr std::string_view kAccountPublishing = "此账号正在发布";
inline constexpr std::string_view kBrowserOpening = "此账号的浏览器正在打开";
inline constexpr std::string_view kNoSuchAccount = "账号列表中没有此账号：";
// The account's status once a person's login was read from the platform's page.
inline constexpr std::string_view kLoggedInStatus = "已登录";

// Makes the live view of a page and starts its picture; nullptr with the operator's reason when it could
// not start. `viewOnly` is asked at each input.
using LiveViewOpener = std::function<std::shared_ptr<browser::LiveView>(
    browser::BrowserDriver& driver, int page, std::function<bool()> viewOnly, std::string& why)>;
// The opener of the program: a browser::LiveView started on the page.
std::shared_ptr<browser::LiveView> startedLiveView(browser::BrowserDriver& driver, int page,
                                                   std::function<bool()> viewOnly, std::string& why);

class AccountBrowsers final : public console::AccountBrowserAccess {
 public:
  // `run` must outlive this and every view it gave.
  AccountBrowsers(RunServices& run, LiveViewOpener openView);

  bool holdsBrowser(const std::string& cacheId) override;
  bool viewOnly(const std::string& cacheId) override;
  std::shared_ptr<browser::LiveView> openLiveView(const std::string& cacheId, std::string& why) override;
  std::string openForLogin(const std::string& cacheId) override;

 private:
  // The newest live page of the newest browser on the account's profile; 0 for none.
  int newestPage(const std::string& cacheId);
  std::string loginRefusal(const std::string& cacheId);
  // On the setup's thread: the browser opened, its login awaited while it stays open.
  void afterOpened(const std::string& cacheId, const publish::OpenedBrowser& opened, std::stop_token stop);
  void showLoggedIn(const std::string& cacheId, bool loginMadeNow);

  RunServices& run_;
  LiveViewOpener openView_;
  std::mutex mutex_;
  std::set<std::string> opening_;  // accounts whose login setup has not opened its browser yet
  // One view per page, shared by every viewer: a second screencast on a page would take the first's
  // frames, and the first view's end would stop the picture of both.
  std::mutex viewsMutex_;  // held while a view starts, so two viewers never start two
  std::map<int, std::weak_ptr<browser::LiveView>> views_;
};

}  // namespace vidrella::app
