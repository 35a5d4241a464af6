#pragma once
// The components the shell calls into: settings store, browser, account store, category catalog, run
// control, material picker, practice platform. Every operation does nothing by default, so the shell
// runs with any subset of them; wired_services.cpp connects the real ones.

#include <memory>
#include <stop_token>
#include <string>

#include "common/app_state.h"
#include "form/form_model.h"

namespace vidrella::app {

class ShellUi;
class UiDispatcher;

// What a component may use of the shell. Lives as long as the Application.
struct ShellContext {
  form::FormModel& model;
  AppState& state;
  std::string runDir;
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

  // Start or stop a run: the 开始 button and the hot key.
  virtual void toggleRun() {}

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
