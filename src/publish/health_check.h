#pragma once
// Before a night's run: which accounts will fail? Each account's browser is opened on its own profile
// at the add-video page, and the check reads whether the account is logged in, whether its publishing
// quota is above 0, how many videos its material folder offers now and whether their covers are there.

#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser_driver.h"
#include "form/form_model.h"
#include "publish/login_setup.h"

namespace vidrella::publish {

struct AccountHealth {
  std::string cacheId;
  std::string nickname;  // as the page shows it, "" when logged out
  bool loggedIn = false;
  long long quota = 0;    // the number in the page's first "strong"
  int videos = 0;         // what the account's material folder offers the picker now
  int missingCovers = 0;  // videos without their same-named picture (local-cover mode only)
  std::string failure;    // why the browser could not be opened, "" when it could
  // What the account's proxy did to the page ("代理不可用：ERR_CONNECTION_RESET"), "" when it let it through.
  std::string proxyFailure;
  std::string
      otherPage;  // what the browser showed instead of the platform's add-video page, "" when it showed it
  // For each selector list of the profile, which entry matched on the add-video page (from 1; 0: none),
  // so that a page that has moved shows before a run depends on it.
  std::vector<std::pair<std::string, std::size_t>> selectors;

  // The add-video address led to none of the platform's known pages (otherPage names where).
  bool platformMoved() const;
  bool canPublish() const {
    return loggedIn && quota > 0 && videos > 0 && missingCovers == 0 && failure.empty() &&
           proxyFailure.empty() && otherPage.empty();
  }
  // The platform's own add-video page showed no login: only then is the account logged out.
  bool loggedOut() const { return !loggedIn && failure.empty() && proxyFailure.empty() && otherPage.empty(); }
};

// "浏览器未能打开", the proxy's failure, "平台地址已变：<address>", "平台页面未能打开", "可以发布", "未登录",
// "今日额度已用完", "没有素材" or "缺少封面 N 个" (the first that applies).
std::string healthText(const AccountHealth& health);

struct HealthCheckParts {
  form::FormModel& form;
  browser::BrowserDriver& driver;
  LoginSetup& loginSetup;
  std::string runDir;
  PlatformProfile profile = {};
  PlatformAddress platform = {};  // the platform the account's browser opens
};

class HealthCheck {
 public:
  explicit HealthCheck(HealthCheckParts parts) : parts_(std::move(parts)) {}

  // Every account of the list, `atOnce` of them at a time (each closes its browser when done), in list
  // order. Each result is also written into the account's 状态 cell. A check closes no browser but the
  // ones on the account's own profile, so a browser of a run or of another login stays open.
  std::vector<AccountHealth> checkAll(int atOnce, std::stop_token stop);
  AccountHealth check(const std::string& cacheId, const std::string& accountFolder, std::stop_token stop);

 private:
  void countMaterial(AccountHealth& health, const std::string& accountFolder) const;
  std::string proxyFailureOf(const OpenedBrowser& opened, std::stop_token stop) const;
  std::string otherPageThan(int page, std::stop_token stop) const;
  void readAddVideoPage(AccountHealth& health, const OpenedBrowser& opened, std::stop_token stop);
  void readSelectors(AccountHealth& health, int page, std::stop_token stop) const;

  HealthCheckParts parts_;
};

// The results as a table for a terminal and as a JSON document.
std::string healthTable(const std::vector<AccountHealth>& results);
std::string healthJson(const std::vector<AccountHealth>& results, const std::string& time);

}  // namespace vidrella::publish
