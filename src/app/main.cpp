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
#include "app/set_options.h"
#include "common/file_util.h"
#include "desktop/stop_signals.h"

namespace {

using namespace vidrella;

std::string absoluteFolder(const std::string& folder) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(files::toFsPath(folder), ec);
  std::string text = ec ? folder : files::fromFsPath(absolute.lexically_normal());
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

int run(int argc, char** argv, const app::CommandLine& options, const std::vector<std::string>& arguments) {
  std::unique_ptr<QCoreApplication> qt;
  if (options.headless) {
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
