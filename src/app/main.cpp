// The program's entry: the command line, then the shell with its window, or without one for --headless.

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "app/data_folder_check.h"
#include "app/display.h"
#include "app/instance_lock.h"
#include "app/main_window.h"
#include "app/process_io.h"
#include "app/report_command.h"
#include "app/set_options.h"
#include "common/file_util.h"
#include "common/run_paths.h"
#include "desktop/stop_signals.h"
#include "notify/notify_settings.h"
#include "notify/test_message.h"
#include "practice/practice_faults.h"
#include "publish/platform_profile.h"
#include "settings/settings_store.h"

namespace {

using namespace vidrella;

std::string absoluteFolder(const std::string& folder) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(files::toFsPath(folder), ec);
  std::string text = ec ? folder : files::fromFsPath(absolute.lexically_normal());
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// The built-in platform profile, written for the operator to edit; an existing file is never replaced.
int writePlatformProfile(const std::string& runDir) {
  std::string path =
      files::joinPath(run_paths::dataFolder(runDir), std::string(publish::kPlatformProfileFile));
  std::error_code ec;
  if (std::filesystem::exists(files::toFsPath(path), ec)) {
    std::cerr << "vidrella: " << path << " exists already; it is left as it is" << std::endl;
    return app::kExitUsage;
  }
  files::ensureDirectory(run_paths::dataFolder(runDir));
  if (!files::writeFileAtomically(path, publish::platformProfileText())) {
    std::cerr << "vidrella: " << path << " cannot be written" << std::endl;
    return app::kExitCannotRun;
  }
  std::cout << path << std::endl;
  return app::kExitOk;
}

// A refusal before anything starts: one line on stderr and, for the window, a message box as well.
int refuseAtStart(bool windowed, const std::string& message, int code) {
  std::cerr << "vidrella: " << message << std::endl;
  if (windowed)
    QMessageBox(QMessageBox::Warning, "信息：", QString::fromStdString(message), QMessageBox::Ok).exec();
  return code;
}

// The window needs a display; the commands that print and exit do not. Without a display the account
// check prints its table as with --headless, and the window is refused with a hint.
bool needsWindow(app::CommandLine& options, std::string& refusal) {
  if (options.headless || options.writePlatformProfile) return false;
  if (app::displayAvailable()) return true;
  if (options.checkAccounts) {
    options.headless = true;
    return false;
  }
  refusal =
      "no display to show the window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); "
      "use --headless to run without a window";
  return false;
}

// The process id of the program a restart replaces, "" for an ordinary start; not passed on further.
std::string restartedFrom() {
  std::string pid = qEnvironmentVariable(app::kRestartedFromVariable).toStdString();
  qunsetenv(app::kRestartedFromVariable);
  return pid;
}

// One program per data folder; the message names the one that holds it. After a restart the program
// being replaced may still be ending, so its hold is waited out (bounded, should it hang).
std::unique_ptr<app::InstanceLock> lockDataFolder(const std::string& runDir, const std::string& replacedPid,
                                                  std::string& refusal, int& code) {
  const auto patience = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  app::InstanceLockAttempt attempt = app::InstanceLock::acquire(app::instanceLockFile(runDir));
  while (!attempt.lock && attempt.heldElsewhere && !replacedPid.empty() && attempt.holderPid == replacedPid &&
         std::chrono::steady_clock::now() < patience) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    attempt = app::InstanceLock::acquire(app::instanceLockFile(runDir));
  }
  if (attempt.lock) return std::move(attempt.lock);
  if (attempt.heldElsewhere) {
    std::string holder = attempt.holderPid.empty() ? "进程号未知" : "进程 " + attempt.holderPid;
    refusal = "数据目录 " + runDir + " 已由另一个正在运行的 vidrella（" + holder + "）使用，不能同时运行两个";
    code = app::kExitAlreadyRunning;
  } else {
    refusal = attempt.problem;
    code = app::kExitUsage;
  }
  return nullptr;
}

int run(int argc, char** argv, app::CommandLine options, const std::vector<std::string>& arguments) {
  std::string replacedPid = restartedFrom();
  std::string refusal;
  bool windowed = needsWindow(options, refusal);
  if (!refusal.empty()) {
    std::cerr << "vidrella: " << refusal << std::endl;
    return app::kExitUsage;
  }
  std::unique_ptr<QCoreApplication> qt;
  if (windowed) {
    auto gui = std::make_unique<QApplication>(argc, argv);
    gui->setQuitOnLastWindowClosed(false);
    qt = std::move(gui);
  } else {
    qt = std::make_unique<QCoreApplication>(argc, argv);
  }

  app::ProgramSetup setup;
  setup.options = options;
  setup.runDir = absoluteFolder(options.dataDir.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                                        : options.dataDir);
  setup.executable = QCoreApplication::applicationFilePath().toStdString();
  setup.arguments = arguments;
  std::string problem = app::dataFolderProblem(setup.runDir);
  if (!problem.empty()) return refuseAtStart(windowed, problem, app::kExitUsage);
  if (options.writePlatformProfile) return writePlatformProfile(setup.runDir);
  int lockRefusal = app::kExitOk;
  std::unique_ptr<app::InstanceLock> instance =
      lockDataFolder(setup.runDir, replacedPid, refusal, lockRefusal);
  if (!instance) return refuseAtStart(windowed, refusal, lockRefusal);

  app::Application shell(setup);
  desktop::StopSignals stopSignals([&shell] { shell.closeProgram(); });
  std::unique_ptr<app::MainWindow> window;
  if (windowed) {
    window = std::make_unique<app::MainWindow>(shell);
    shell.attachUi(window.get());
  }
  shell.start();
  if (window) window->show();
  int code = QCoreApplication::exec();
  shell.attachUi(nullptr);
  return code;
}

// --report: the journal's figures, printed; nothing else starts.
int report(int argc, char** argv, const app::CommandLine& options) {
  QCoreApplication qt(argc, argv);
  std::string runDir = absoluteFolder(
      options.dataDir.empty() ? QCoreApplication::applicationDirPath().toStdString() : options.dataDir);
  return app::printReport(options, runDir, std::cout);
}

// --notify-test: one test message to the saved webhook (--set may change it for this once); what the
// service answered is printed.
int notifyTest(int argc, char** argv, const app::CommandLine& options) {
  QCoreApplication qt(argc, argv);
  std::string runDir = absoluteFolder(
      options.dataDir.empty() ? QCoreApplication::applicationDirPath().toStdString() : options.dataDir);
  std::string settingsPath = run_paths::settingsFile(runDir);
  form::FormModel model;
  settings::SettingsStore(runDir).restoreAll(model, settingsPath);
  notify::showFormatChoices(model, settingsPath);
  app::applySetOptions(model, options.sets);
  for (const app::SetOption& set : options.sets)
    if (set.name == notify::kFormatCombo) app::selectComboEntry(model, notify::kFormatCombo, set.value);
  RealClock clock;
  notify::TestResult result = notify::sendTestMessage(notify::notifySettingsOf(model), clock);
  if (result.verdict == notify::TestVerdict::Taken) {
    std::cout << result.report << std::endl;
    return app::kExitOk;
  }
  std::cerr << "vidrella: " << result.report << std::endl;
  return result.verdict == notify::TestVerdict::NoAddress ? app::kExitUsage : app::kExitCannotRun;
}

}  // namespace

int main(int argc, char** argv) {
  app::connectStandardStreams();
  std::vector<std::string> arguments = app::programArguments(argc, argv);
  auto parsed = app::parseCommandLine(arguments);
  switch (parsed.action) {
    case app::ParsedCommandLine::Action::ShowHelp:
      std::cout << app::usageText();
      return app::kExitOk;
    case app::ParsedCommandLine::Action::ShowVersion:
      std::cout << app::kProgramVersion << "\n";
      return app::kExitOk;
    case app::ParsedCommandLine::Action::Refuse:
      std::cerr << "vidrella: " << parsed.error << "\n";
      return app::kExitUsage;
    case app::ParsedCommandLine::Action::Report:
      return report(argc, argv, parsed.options);
    case app::ParsedCommandLine::Action::NotifyTest:
      return notifyTest(argc, argv, parsed.options);
    case app::ParsedCommandLine::Action::Run:
      break;
  }
  // A refused --set ends the program before anything starts, so nothing is written.
  std::string refusal = app::refusalOf(form::FormModel(), parsed.options.sets);
  if (!refusal.empty()) {
    std::cerr << "vidrella: " << refusal << "\n";
    return app::kExitUsage;
  }
  // So does a refused --practice-faults list.
  if (!parsed.options.practiceFaults.empty() &&
      !practice::parsePracticeFaults(parsed.options.practiceFaults, refusal)) {
    std::cerr << "vidrella: " << refusal << "\n";
    return app::kExitUsage;
  }
  return run(argc, argv, parsed.options, arguments);
}
