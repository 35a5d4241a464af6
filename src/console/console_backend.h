#pragma once
// What the remote console shows and does, as the program gives it: the account list and the run's state
// as the window shows them, the run's toggle, the report page and the evidence, and the browsers the
// program holds for accounts (a live view, a login). The console's server calls it from its connection
// threads; every implementation is thread-safe.

#include <memory>
#include <string>
#include <vector>

#include "browser/live_view.h"

namespace vidrella::console {

struct ConsoleAccount {
  std::string cacheId;
  std::string nickname;
  std::string status;           // the list's 状态 text, as the window shows it
  std::string publishedToday;   // 今天已发
  std::string nextPublication;  // 下次发布 when a plan is on, else ""
  std::string lastFailure;      // the newest failure with its reason, "" for none
  std::string personNeeded;     // what a person must do ("需要人工验证", "未登录"), "" for nothing
  bool browserOpen = false;     // the program holds a browser for the account
  bool viewOnly = false;        // that browser's page is a running turn's
};

struct ConsoleState {
  std::vector<ConsoleAccount> accounts;  // those that need a person first, then in list order
  std::string roundCaption;              // the round caption as the window shows it
  bool running = false;                  // a run is on
  std::string runState;                  // the 开始 button's text, e.g. "开始" / "停止"
};

// A console action, written to the journal with the client's address.
struct ConsoleAction {
  std::string client;   // the client's address
  std::string action;   // "login", "start", "stop", "live_view", "click", "text", "key", "open_login", …
  std::string cacheId;  // the account acted on, "" for none
  std::string detail;   // e.g. the refusal, "" for none
};

// The browsers the program holds for its accounts, as far as a person may use them.
class AccountBrowserAccess {
 public:
  virtual ~AccountBrowserAccess() = default;
  // Whether the program holds a browser for the account, and whether its page is a running turn's.
  virtual bool holdsBrowser(const std::string& cacheId) = 0;
  virtual bool viewOnly(const std::string& cacheId) = 0;
  // A live view of the account's browser page; nullptr, with `why` for the operator, when the program
  // holds none for it.
  virtual std::shared_ptr<browser::LiveView> openLiveView(const std::string& cacheId, std::string& why) = 0;
  // "登录此账号": the account's browser opened on the platform's login page (here or on the Grid, as the
  // login window does), its nickname read once it is logged in. "" when it opens, else why not.
  virtual std::string openForLogin(const std::string& cacheId) = 0;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual ConsoleState state() = 0;
  // The run's toggle, as 开始 and the hot key; a start while a run is on, or a stop while none is, does
  // nothing. "" when done, else why not (the refusal 开始 would show).
  virtual std::string startRun() = 0;
  virtual std::string stopRun() = 0;
  // The report page as the account menu writes it (HTML, links relative to the evidence folder's parent).
  virtual std::string reportPage() = 0;
  // The folder of failure evidence (<run>/logs/evidence).
  virtual std::string evidenceFolder() = 0;
  virtual AccountBrowserAccess& browsers() = 0;
  virtual void noteAction(const ConsoleAction& action) = 0;
};

}  // namespace vidrella::console
