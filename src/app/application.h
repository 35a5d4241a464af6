#pragma once
// The application shell: the start-up sequence, the one-shot start-up tick with its two loaders, the
// global hot key, restart and the two close paths. The window and the headless runner share it; it
// runs on the UI thread (the thread that created it), and worker threads reach it only through
// queued calls.

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/services.h"
#include "app/shell_ui.h"
#include "app/ui_dispatcher.h"
#include "desktop/hot_key.h"
#include "form/form_model.h"

namespace vidrella::app {

inline constexpr const char* kProgramTitle = "Vidrella软件";
inline constexpr const char* kCaptionSuffix = "          按键盘 Ctrl + Alt + K  可以快速开始或停止";
inline constexpr const char* kChromeDownloadUrl = "https://www.google.com/intl/zh-CN/chrome/";
inline constexpr int kStartupTickMs = 1000;
// Set for the program a restart starts: the process id of the program it replaces.
inline constexpr const char* kRestartedFromVariable = "VIDRELLA_RESTARTED_FROM";

// Everything the shell knows about this process.
struct ProgramSetup {
  CommandLine options;
  std::string runDir;                  // the data folder: --data-dir, else the executable's folder
  std::string executable;              // full path, for the restart
  std::vector<std::string> arguments;  // as given on the command line, for the restart
};

class Application : public QObject {
 public:
  using ServicesFactory = std::function<std::unique_ptr<Services>(ShellContext&)>;

  Application(ProgramSetup setup, ServicesFactory makeServices = makeWiredServices);
  ~Application() override;  // stops and joins the loaders, releases the hot key

  form::FormModel& model() { return model_; }
  const ProgramSetup& setup() const { return setup_; }
  const std::string& settingsPath() const { return settingsPath_; }
  const std::string& platformUrl() const { return platformUrl_; }
  Services& services() { return *services_; }

  // The front end; must be set before start(). Without one, messages go to stderr.
  void attachUi(ShellUi* ui) { ui_.setTarget(ui ? ui : &headlessUi_); }
  // Called with the exit code when the program is to end (default: leave the Qt event loop).
  void onQuit(std::function<void(int)> quit) { quit_ = std::move(quit); }

  // The window's creation: steps 1 to 9, then the start-up timer. With --headless the program closes
  // by itself once the loaders are done, unless the practice platform is serving.
  void start();

  // Operator actions, all on the UI thread.
  void activate(const std::string& control);  // a button, the run-folder label, the hyperlink
  void chooseMenuItem(const std::string& item);
  bool menuItemEnabled(const std::string& item) { return services_->menuItemEnabled(item); }
  void clickRow(int row);
  void chooseComboItem(const std::string& control);
  void editText(const std::string& control);
  void checkByOperator(const std::string& control);

  void toggleRun();
  void saveSettingsAndConfirm();
  void restartProgram();
  void closeProgram(bool hideFirst = true);
  void openRunDirectory();

  bool hotKeyRegistered() const { return hotKey_.registered(); }
  bool loadersFinished() const { return loadersRunning_ == 0 && startupTicked_; }
  bool closing() const { return closing_; }

 private:
  void registerHotKey();
  bool startPractice();
  bool startConsole();
  std::string toggleFromConsole(bool start);
  std::string runToggleRefusal(bool starts) const;
  void startupTick();
  void loaderFinished();
  void startRequestedRun();
  void startLogin(const std::string& cacheId);
  void startAccountCheck();
  std::string runSettingsRefusal() const;
  void refuseCommand(const std::string& message, int code);
  void quitWithoutSaving(int code);
  void closeWithCode(int code);
  void quit(int code);

  ProgramSetup setup_;
  form::FormModel model_;
  HeadlessUi headlessUi_;
  ForwardingUi ui_{&headlessUi_};
  UiDispatcher dispatcher_;
  ShellContext context_;
  std::unique_ptr<Services> services_;
  std::string settingsPath_;
  std::string platformUrl_;
  std::string browserMessage_;  // why no browser can be used, "" when one can
  desktop::GlobalHotKey hotKey_;
  QTimer startupTimer_;
  std::vector<std::jthread> loaders_;
  int loadersRunning_ = 0;
  bool startupTicked_ = false;
  bool closing_ = false;
  bool practiceServing_ = false;
  bool consoleServing_ = false;
  std::string practiceRefusal_;  // why the practice platform asked for could not start; no run then
  std::function<void(int)> quit_;
  // The controls the shell handles itself; every other control goes to the services.
  std::map<std::string, std::function<void()>, std::less<>> handlers_;
};

}  // namespace vidrella::app
