// The program's entry: the command line, then the shell with its window, or without one for --headless.

#include <QApplication>
#include <QCoreApplication>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/report_command.h"
#include "app/set_options.h"
#include "common/file_util.h"
#include "common/run_paths.h"
#include "desktop/stop_signals.h"
#include "publish/platform_profile.h"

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
  std::string path = files::joinPath(run_paths::dataFolder(runDir), std::string(publish::kPlatformProfileFile));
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

int run(int argc, char** argv, const app::CommandLine& options, const std::vector<std::string>& arguments) {
  std::unique_ptr<QCoreApplication> qt;
  if (options.headless || options.writePlatformProfile) {
    qt = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    auto gui = std::make_unique<QApplication>(argc, argv);
    gui->setQuitOnLastWindowClosed(false);
    qt = std::move(gui);
  }

  app::ProgramSetup setup;
  setup.options = options;
  setup.runDir = absoluteFolder(options.dataDir.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                                        : options.dataDir);
  setup.executable = QCoreApplication::applicationFilePath().toStdString();
  setup.arguments = arguments;
  if (options.writePlatformProfile) return writePlatformProfile(setup.runDir);

  app::Application shell(setup);
  desktop::StopSignals stopSignals([&shell] { shell.closeProgram(); });
  std::unique_ptr<app::MainWindow> window;
  if (!options.headless) {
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
  std::string runDir = absoluteFolder(options.dataDir.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                                              : options.dataDir);
  return app::printReport(options, runDir, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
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
    case app::ParsedCommandLine::Action::Run:
      break;
  }
  // A refused --set ends the program before anything starts, so nothing is written.
  std::string refusal = app::refusalOf(form::FormModel(), parsed.options.sets);
  if (!refusal.empty()) {
    std::cerr << "vidrella: " << refusal << "\n";
    return app::kExitUsage;
  }
  return run(argc, argv, parsed.options, arguments);
}
