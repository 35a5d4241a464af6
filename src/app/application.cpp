#include "app/application.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "accounts/account_files.h"
#include "app/browser_probe.h"
#include "app/console_settings.h"
#include "app/grid_placement.h"
#include "app/set_options.h"
#include "browser/cdp_browser_driver.h"
#include "common/file_util.h"
#include "common/run_paths.h"
#include "common/text.h"
#include "desktop/restart.h"
#include "form/control_names.h"
#include "notify/notify_settings.h"
#include "notify/test_message.h"
#include "run/plan_settings.h"
#include "run/run_controls.h"
#include "run/upload_scheduler.h"

namespace vidrella::app {
namespace {

constexpr int kVersionStatusPart = 3;
constexpr int kTimeScaleStatusPart = 2;

#ifdef _WIN32
constexpr const char* kFolderSeparator = "\\";
#else
constexpr const char* kFolderSeparator = "/";
#endif

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(files::toFsPath(path), ec);
}

}  // namespace

void HeadlessUi::showMessage(const std::string& text) {
  std::cerr << "信息：" << text::printable(text, true) << std::endl;
}

Application::Application(ProgramSetup setup, ServicesFactory makeServices)
    : setup_(std::move(setup)), context_{model_, setup_.runDir, setup_.options, ui_, dispatcher_} {
  services_ = makeServices ? makeServices(context_) : nullptr;
  if (!services_) services_ = std::make_unique<Services>();
  namespace names = form::names;
  handlers_ = {
      {std::string(names::kStart), [this] { toggleRun(); }},
      {std::string(names::kRestart), [this] { restartProgram(); }},
      {std::string(names::kClose), [this] { closeProgram(); }},
      {std::string(names::kSaveSettings), [this] { saveSettingsAndConfirm(); }},
      {std::string(names::kRecommendedSettings), [this] { services_->applyRecommendedSettings(); }},
      {std::string(names::kRunFolderLabel), [this] { openRunDirectory(); }},
      // The test message is posted beside the window; what the service answered comes back as a message.
      {std::string(notify::kTestButton),
       [this] {
         loaders_.emplace_back([this, settings = notify::notifySettingsOf(model_)](std::stop_token stop) {
           RealClock clock;
           std::string report = notify::sendTestMessage(settings, clock, stop).report;
           if (!stop.stop_requested()) dispatcher_.post([this, report] { ui_.showMessage(report); });
         });
       }},
  };
  startupTimer_.setSingleShot(true);
  startupTimer_.setInterval(kStartupTickMs);
  connect(&startupTimer_, &QTimer::timeout, this, [this] { startupTick(); });
}

Application::~Application() {
  hotKey_.release();
  startupTimer_.stop();
  for (auto& loader : loaders_) loader.request_stop();
  loaders_.clear();  // joins
  services_->stopPracticePlatform();
  services_.reset();
}

void Application::start() {
  const std::string& run = setup_.runDir;
  services_->initBrowserComponent();
  settingsPath_ = run_paths::settingsFile(run);
  files::ensureDirectory(run_paths::accountFolder(run));
  model_.setText(form::names::kCoverFolder, run_paths::coverFolder(run));
  services_->restoreSettings(settingsPath_);
  notify::showFormatChoices(model_, settingsPath_);
  applySetOptions(model_, setup_.options.sets);
  // A console that cannot serve as asked ends a headless program before anything starts.
  if (!startConsole() && setup_.options.headless) return quitWithoutSaving(kExitUsage);
  model_.setText(form::kWindow, std::string(kProgramTitle) + "v" + kProgramVersion + kCaptionSuffix);
  browserMessage_ = services_->checkBrowser();
  if (!browserMessage_.empty()) ui_.showMessage(browserMessage_);
  model_.setText(form::names::kRunFolderLabel, run + kFolderSeparator);
  if (!setup_.options.headless) registerHotKey();

  model_.setStatusText(kVersionStatusPart, std::string("当前版本：") + kProgramVersion);
  platformUrl_ = setup_.options.platformUrl;
  if (setup_.options.practicePort && !startPractice()) {
    // Without the practice platform the run would go to the real one: nothing runs.
    if (setup_.options.headless) return quitWithoutSaving(kExitCannotRun);
  }
  if (setup_.options.timeScale != 1.0)
    model_.setStatusText(kTimeScaleStatusPart, "时间比例：" + std::to_string(setup_.options.timeScale));
  if (practiceRefusal_.empty()) services_->prepareRun(platformUrl_);
  services_->onRunEnded([this] {
    if (setup_.options.headless) dispatcher_.post([this] { closeProgram(); });
  });
  startupTimer_.start();
}

bool Application::startConsole() {
  const ConsoleSetting setting = consoleSettingOf(model_, setup_.options);
  if (!setting.on) return true;
  std::string url;
  std::string refusal = setting.refusal;
  if (refusal.empty())
    refusal = services_->startConsole(
        setting.options, [this](bool start) { return toggleFromConsole(start); }, url);
  if (!refusal.empty()) {
    ui_.showMessage("控制台无法启动：" + refusal);
    return false;
  }
  if (!url.empty()) std::cout << "console: " << url << std::endl;
  consoleServing_ = !url.empty();
  return true;
}

// The console's 开始 and 停止: the toggle with its refusals, when the run is not already as asked.
std::string Application::toggleFromConsole(bool start) {
  if (closing_) return "程序正在关闭";
  const bool starts = model_.text(run::controls::kStartButton) == run::controls::kStartCaption;
  if (starts != start) return {};
  if (std::string refusal = runToggleRefusal(starts); !refusal.empty()) return refusal;
  services_->toggleRun();
  return {};
}

void Application::registerHotKey() {
  hotKey_.registerCtrlAlt('K', [this] { dispatcher_.post([this] { toggleRun(); }); });
}

bool Application::startPractice() {
  std::string error;
  std::string url = services_->startPracticePlatform(*setup_.options.practicePort, error);
  if (url.empty()) {
    practiceRefusal_ =
        "练习平台无法启动：" + (error.empty() ? std::string("未知原因") : error) + "，不能开始发布";
    ui_.showMessage(practiceRefusal_);
    return false;
  }
  practiceServing_ = true;
  if (platformUrl_.empty()) platformUrl_ = url;
  model_.setStatusText(kVersionStatusPart,
                       std::string("当前版本：") + kProgramVersion + "  练习平台：" + url);
  std::cout << "practice platform: " << url << std::endl;
  return true;
}

void Application::startupTick() {
  if (startupTicked_) return;
  startupTicked_ = true;
  loadersRunning_ = 2;
  auto run = [this](void (Services::*load)(std::stop_token)) {
    loaders_.emplace_back([this, load](std::stop_token stop) {
      (services_.get()->*load)(stop);
      dispatcher_.post([this] { loaderFinished(); });
    });
  };
  run(&Services::loadAccounts);
  run(&Services::loadCategories);
}

void Application::loaderFinished() {
  if (--loadersRunning_ > 0) return;
  // The window stays open with the practice platform's message; nothing the command line asked runs.
  if (!practiceRefusal_.empty()) return;
  if (setup_.options.loginId) return startLogin(*setup_.options.loginId);
  if (setup_.options.checkAccounts) return startAccountCheck();
  if (setup_.options.start) return startRequestedRun();
  // --headless carries out what the command line asked and closes; serving the practice platform or
  // the console is such a request, ended by SIGINT or SIGTERM.
  if (setup_.options.headless && !practiceServing_ && !consoleServing_) closeProgram();
}

// --start: a run as a press of 开始 starts one. Without a usable browser it could only fail every
// attempt, so the headless program says why and ends.
void Application::startRequestedRun() {
  if (std::string refusal = runSettingsRefusal(); !refusal.empty()) return refuseCommand(refusal, kExitUsage);
  // Account browsers on a Grid need no browser on this machine.
  bool browsersHere = run::runSettingsOf(model_).browserGrid.empty();
  std::string refusal = browsersHere && !browserMessage_.empty() ? browserMessage_ : services_->runRefusal();
  if (refusal.empty() && browsersHere && setup_.options.headless)
    refusal = browserLaunchProblem(model_, setup_.runDir);
  if (!refusal.empty() && setup_.options.headless) return refuseCommand(refusal, kExitCannotRun);
  toggleRun();
}

// A run that would publish nothing by its settings is refused with the reason, not started silently.
// 编辑框_单账号上传 counts only while 选择框_切换账号 is checked; otherwise a turn is one video.
std::string Application::runSettingsRefusal() const {
  const run::RunSettings settings = run::runSettingsOf(model_);
  // A plan publishes one video at each time, whatever a turn of the run without it would.
  if (settings.planOn) {
    if (std::string problem = run::planSettingsProblem(settings.plan); !problem.empty()) return problem;
    return gridAddressRefusal(model_);
  }
  if (settings.attemptsPerTurn() <= 0)
    return std::string(run::controls::kVideosPerAccount) + " 为 0：每个账号发布 0 个视频，不会发布任何视频";
  return gridAddressRefusal(model_);
}

// What the command line asked cannot be done: the headless program says why and ends with `code`; the
// window shows the message and stays open.
void Application::refuseCommand(const std::string& message, int code) {
  ui_.showMessage(message);
  if (setup_.options.headless) quitWithoutSaving(code);
}

// --check-accounts: every account checked; a list without accounts has nothing that can publish.
void Application::startAccountCheck() {
  if (model_.rowCount() == 0) return refuseCommand("没有账号可以检查（账号列表为空）", kExitAccountsNotReady);
  services_->checkAccounts([this](int code) { dispatcher_.post([this, code] { closeWithCode(code); }); });
}

// --login ID: the login setup of one account; the program closes once that browser has been closed.
// An account without a file is refused rather than made up, and without a display the headless
// program's browser would have no window for the operator to log in and close.
void Application::startLogin(const std::string& cacheId) {
  std::string accountFile = accounts::AccountFiles(setup_.runDir).accountFile(cacheId);
  if (accountFile.empty() || !fileExists(accountFile))
    return refuseCommand("账号 " + cacheId + " 不存在（没有账号文件 " + accountFile + "）", kExitUsage);
  if (setup_.options.headless && browser::CdpDriverConfig::fromEnvironment().headless)
    return refuseCommand(
        "账号 " + cacheId + " 的浏览器没有窗口可以登录和关闭（没有显示器，或 VIDRELLA_BROWSER_HEADLESS=1）",
        kExitCannotRun);
  services_->loginAndWait(cacheId, [this] { dispatcher_.post([this] { closeProgram(); }); });
}

// Saves as a close does, then ends with `code`.
void Application::closeWithCode(int code) {
  if (closing_) return;
  closing_ = true;
  hotKey_.release();
  services_->stopRun();
  services_->saveSettings(settingsPath_);
  quit(code);
}

void Application::quitWithoutSaving(int code) {
  if (closing_) return;
  closing_ = true;
  hotKey_.release();
  quit(code);
}

void Application::activate(const std::string& control) {
  if (closing_) return;
  if (auto handler = handlers_.find(control); handler != handlers_.end()) return handler->second();
  if (const form::ControlSpec* controlSpec = model_.controlSpec(control);
      controlSpec && controlSpec->kind == form::ControlKind::Hyperlink)
    return ui_.openLocation(controlSpec->url.empty() ? std::string(kChromeDownloadUrl) : controlSpec->url);
  services_->onCommand(control);
}

void Application::chooseMenuItem(const std::string& item) {
  if (!closing_) services_->onMenuItem(item);
}

void Application::clickRow(int row) {
  if (!closing_) services_->onRowClicked(row);
}

void Application::chooseComboItem(const std::string& control) {
  if (!closing_) services_->onComboChosen(control);
}

void Application::editText(const std::string& control) {
  if (!closing_) services_->onTextEdited(control);
}

void Application::checkByOperator(const std::string& control) {
  if (!closing_) services_->onCheckedByOperator(control);
}

void Application::toggleRun() {
  if (closing_) return;
  const bool starts = model_.text(run::controls::kStartButton) == run::controls::kStartCaption;
  if (std::string refusal = runToggleRefusal(starts); !refusal.empty()) return ui_.showMessage(refusal);
  services_->toggleRun();
}

std::string Application::runToggleRefusal(bool starts) const {
  if (!starts) return {};
  if (!practiceRefusal_.empty()) return practiceRefusal_;
  return runSettingsRefusal();
}

void Application::saveSettingsAndConfirm() {
  if (std::string problem = run::planSettingsProblem(run::runSettingsOf(model_).plan); !problem.empty())
    return ui_.showMessage(problem);
  services_->saveSettings(settingsPath_);
  ui_.showMessage("保存成功");
}

void Application::openRunDirectory() {
  ui_.openLocation(model_.text(form::names::kRunFolderLabel));
}

// Ends the program without saving; a detached helper starts it again about a second later with the
// same data folder and arguments. With the executable gone nothing happens at all.
void Application::restartProgram() {
  if (closing_ || !fileExists(setup_.executable)) return;
  closing_ = true;
  // The new program may start while this one still holds the data folder; it waits for this one.
  qputenv(kRestartedFromVariable, QByteArray::number(QCoreApplication::applicationPid()));
  desktop::restartLater({setup_.executable, setup_.arguments, setup_.runDir, 1});
  quit(kExitOk);
}

// Both close paths: the button hides the window first; the window's own close does not need to.
void Application::closeProgram(bool hideFirst) {
  if (closing_) return;
  if (hideFirst) ui_.hideWindow();
  closeWithCode(kExitOk);
}

void Application::quit(int code) {
  if (quit_) return quit_(code);
  // Queued, so that a close requested before the event loop runs still ends it.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

}  // namespace vidrella::app
