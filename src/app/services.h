#pragma once
// The components the shell calls into: settings store, browser, account store, category catalog, run
// control, material picker, practice platform. Every operation does nothing by default, so the shell
// runs with any subset of them; wired_services.cpp connects the real ones.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "app/command_line.h"
#include "console/console_server.h"

#include "form/form_model.h"

namespace vidrella::app {

class ShellUi;
class UiDispatcher;

// What a component may use of the shell. Lives as long as the Application.
struct ShellContext {
  form::FormModel& model;
  std::string runDir;
  const CommandLine& options;
  ShellUi& ui;             // the window or the headless stand-in
  UiDispatcher& uiThread;  // runs a task on the UI thread, from any thread
};

class Services {
 public:
  virtual ~Services() = default;

  // Start-up, in the order the shell calls them.
  virtual void initBrowserComponent() {}
  virtual void restoreSettings(const std::string& /*settingsPath*/) {}
  // The browser check: the message to show when no browser can be used, "" otherwise.
  virtual std::string checkBrowser() { return {}; }
  // The practice platform on 127.0.0.1 (port 0: any free port): its base address, "" when it cannot start.
  virtual std::string startPracticePlatform(int /*port*/, std::string& /*error*/) { return {}; }
  virtual void stopPracticePlatform() {}

  // The two loaders of the start-up tick, each on a thread of its own.
  virtual void loadAccounts(std::stop_token) {}
  virtual void loadCategories(std::stop_token) {}

  // Save button and both close paths: edit boxes, radio buttons, combo boxes, in that order.
  virtual void saveSettings(const std::string& /*settingsPath*/) {}
  virtual void applyRecommendedSettings() {}

  // Builds the run and publishing on the platform at `base` (scheme and host; the practice platform's
  // or --platform-url's, else the creator platform's when empty). Once, at the end of start-up.
  virtual void prepareRun(const std::string& /*base*/) {}
  // Why no run can start (a refused platform profile), "" when one can.
  virtual std::string runRefusal() { return {}; }
  // Start or stop a run: the 开始 button and the hot key.
  virtual void toggleRun() {}
  // Stops a run in progress (the program closes); no-op when none is on.
  virtual void stopRun() {}
  // The remote console with `options`, whose start and stop go through `toggle` (run on the UI thread,
  // giving the refusal 开始 would show); "" once it serves, with its address in `url`, else why not.
  virtual std::string startConsole(const console::ConsoleOptions& /*options*/,
                                   std::function<std::string(bool start)> /*toggle*/, std::string& /*url*/) {
    return {};
  }
  // Told on a worker thread when a run ends by itself.
  virtual void onRunEnded(std::function<void()> /*ended*/) {}
  // --check-accounts and the menu: every account checked on a worker thread; `done` gets the exit code
  // (0: every account can publish).
  virtual void checkAccounts(std::function<void(int)> done) {
    if (done) done(0);
  }
  // --login: the login setup of one account; `closed` runs (on a worker thread) once its browser has
  // been closed, or at once when none could be opened.
  virtual void loginAndWait(const std::string& /*cacheId*/, std::function<void()> closed) {
    if (closed) closed();
  }

  // Operator actions the shell does not handle itself (buttons, menu items, list and combo choices).
  virtual void onCommand(const std::string& /*control*/) {}
  virtual void onMenuItem(const std::string& /*item*/) {}
  // Whether an item of the account menu can act on the list as it is now.
  virtual bool menuItemEnabled(const std::string& /*item*/) { return true; }
  virtual void onRowClicked(int /*row*/) {}
  virtual void onComboChosen(const std::string& /*control*/) {}
  virtual void onTextEdited(const std::string& /*control*/) {}
  virtual void onCheckedByOperator(const std::string& /*control*/) {}
};

// The services made of every component that exists in the program.
std::unique_ptr<Services> makeWiredServices(ShellContext& context);

}  // namespace vidrella::app
