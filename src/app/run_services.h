#pragma once
// The run and publishing as the shell owns them: one clock (scaled by --time-scale), one cookie jar and
// duplicate check, one material picker, the login setup, the publish session and the run controller.
// Built once at start-up, after the browser component.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "browser/browser_driver.h"
#include "common/clock.h"
#include "form/form_model.h"
#include "journal/run_journal.h"
#include "journal/status_history.h"
#include "net/cookie_jar.h"
#include "notify/attempt_events.h"
#include "notify/attempt_fan_out.h"
#include "notify/notifier.h"
#include "publish/health_check.h"
#include "publish/login_setup.h"
#include "publish/platform_address.h"
#include "publish/platform_profile.h"
#include "publish/publish_session.h"
#include "run/duplicate_check.h"
#include "run/material_picker.h"
#include "run/next_publication.h"
#include "run/run_controller.h"

namespace vidrella::app {

// An account's own plan members from its file; `problem` names the file and the member refused, or the
// file that cannot be read.
run::AccountPlanMembers accountPlanMembers(const std::string& runDir, const std::string& cacheId,
                                           std::string& problem);

class MaterialPickerSource;

inline constexpr std::string_view kNoHealthCheckDuringRun = "正在发布中，请先停止发布再检查所有账号";

struct RunServicesSetup {
  form::FormModel& model;
  browser::BrowserDriver& driver;
  std::string runDir;
  double timeScale = 1.0;
  publish::PlatformAddress platform;
  publish::ScreenSize screen;
  run::RunLog* log = nullptr;                  // the headless run's printed lines
  std::function<void(std::string_view)> tell;  // a message for the operator
  publish::PlatformProfile profile = {};
};

// The duplicate check's search host from the settings file's [高级] 优酷搜索地址 (scheme, host and
// optional port; http only on this machine); nullopt for Youku's own, also after telling why a
// configured one cannot be used.
std::optional<std::string> duplicateSearchHost(const std::string& runDir,
                                               const std::function<void(std::string_view)>& tell);

class RunServices {
 public:
  explicit RunServices(RunServicesSetup setup);
  ~RunServices();  // stops a run and a login setup in progress, and waits for them

  run::RunController& controller() { return *controller_; }
  journal::RunJournal& journal() { return *journal_; }
  Clock& clock() { return clock_; }
  publish::LoginSetup& loginSetup() { return *loginSetup_; }
  browser::BrowserDriver& driver() { return setup_.driver; }
  form::FormModel& model() { return setup_.model; }
  const std::string& runDir() const { return setup_.runDir; }

  // The login setup of one account on a thread of its own, so the window never waits for it; setups
  // of several accounts run side by side, each reading its own nickname. `whenOpened` runs on that
  // thread with the browser left open (browserId 0 when none) and the thread's stop token, which is
  // requested when the program closes. While a run or a health check is on, only browsers on the
  // account's own profile are closed to free it. Called from any thread (the window, the console).
  using WhenOpened = std::function<void(const publish::OpenedBrowser&, std::stop_token)>;
  void startLoginSetup(std::string cacheId, WhenOpened whenOpened = {});
  // The health check of every account on a thread of its own (as many at once as 编辑框_并行账号数
  // allows); `done` gets the results on that thread, unless the program closes first. Refused (false,
  // the operator told why) while a run is on: its turns own their accounts' browsers and 状态 cells.
  bool startHealthCheck(std::function<void(const std::vector<publish::AccountHealth>&)> done);

  // Whether the browser of a login setup is still open.
  bool browserOpen(int browserId);

  // Writes the list's 下次发布 of every account as the plan stands now (empty with plan mode off), on a
  // thread of its own: it reads every account's file and folder, and the operator types into the plan's
  // boxes. Requests made while it writes are served by one more pass.
  void showNextPublications();

 private:
  void writeNextPublications(std::stop_token stop);
  // Each account's own plan members, from its file.
  run::AccountPlanOf accountPlan() const;

  RunServicesSetup setup_;
  RealClock clock_;
  // Webhook signatures carry the time of day, which the services' peers check: never a scaled one.
  RealClock wallClock_;
  net::CookieJar cookies_;
  std::unique_ptr<run::DuplicateCheck> duplicateCheck_;
  std::unique_ptr<run::MaterialPicker> picker_;
  std::unique_ptr<MaterialPickerSource> material_;
  std::unique_ptr<publish::LoginSetup> loginSetup_;
  std::unique_ptr<publish::PublishSession> publisher_;
  std::unique_ptr<publish::HealthCheck> healthCheck_;
  std::unique_ptr<journal::StatusHistory> statuses_;
  std::unique_ptr<journal::RunJournal> journal_;
  // The operator's messages (webhook): the queue, the events of runs and checks, both observers of attempts.
  std::unique_ptr<notify::Notifier> notifier_;
  std::unique_ptr<notify::AttemptEvents> notifyEvents_;
  std::unique_ptr<notify::AttemptFanOut> observers_;
  struct LoginThread {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex threadsMutex_;  // guards the two below
  std::vector<LoginThread> loginThreads_;
  std::shared_ptr<std::atomic<bool>> healthDone_ = std::make_shared<std::atomic<bool>>(true);
  std::jthread healthThread_;
  std::mutex nextMutex_;
  std::condition_variable_any nextWanted_;
  bool nextPending_ = false;
  std::jthread nextWriter_;                         // started at the first request
  std::unique_ptr<run::RunController> controller_;  // last: destroyed first, while the rest still exists
};

}  // namespace vidrella::app
