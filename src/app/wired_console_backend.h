#pragma once
// The remote console's view of this program: the account list, round caption and run state as the
// window model holds them, the run's toggle on the UI thread with the refusals 开始 shows, the report
// page the account menu writes, and the console's actions in the run journal.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "app/ui_dispatcher.h"
#include "common/clock.h"
#include "console/console_backend.h"
#include "form/form_model.h"
#include "journal/account_tally.h"
#include "journal/journal_files.h"

namespace vidrella::app {

// The accounts' browsers as the console reaches them: the console starts before the run's services,
// and until those hand over their account browsers the program holds none for any account.
class AccountBrowsersOfTheRun final : public console::AccountBrowserAccess {
 public:
  // Once, from the thread that builds the run's services; `browsers` outlives the console.
  void attach(console::AccountBrowserAccess& browsers) { attached_.store(&browsers); }

  bool holdsBrowser(const std::string& cacheId) override;
  bool viewOnly(const std::string& cacheId) override;
  std::shared_ptr<browser::LiveView> openLiveView(const std::string& cacheId, std::string& why) override;
  std::string openForLogin(const std::string& cacheId) override;

 private:
  std::atomic<console::AccountBrowserAccess*> attached_{nullptr};
};

class WiredConsoleBackend final : public console::ConsoleBackend {
 public:
  // The run's toggle as the UI thread runs it: `start` asks for a run, else for its stop; gives the
  // refusal, "" when done or when the run already is as asked.
  using RunToggle = std::function<std::string(bool start)>;

  // Everything given must outlive the backend.
  WiredConsoleBackend(form::FormModel& model, std::string runDir, UiDispatcher& uiThread, RunToggle toggle,
                      console::AccountBrowserAccess& browsers, const Clock& clock);

  console::ConsoleState state() override;
  std::string startRun() override { return toggleOnUiThread(true); }
  std::string stopRun() override { return toggleOnUiThread(false); }
  std::string reportPage() override;
  std::string evidenceFolder() override;
  console::AccountBrowserAccess& browsers() override { return browsers_; }
  void noteAction(const console::ConsoleAction& action) override;

 private:
  std::string toggleOnUiThread(bool start);
  std::string lastFailureOf(const std::string& cacheId);

  form::FormModel& model_;
  const std::string runDir_;
  UiDispatcher& uiThread_;
  RunToggle toggle_;
  console::AccountBrowserAccess& browsers_;
  const Clock& clock_;
  journal::JournalWriter journal_;
  std::mutex tallyMutex_;
  journal::AccountTally tally_;
  std::chrono::steady_clock::time_point tallyRead_{};
};

}  // namespace vidrella::app
