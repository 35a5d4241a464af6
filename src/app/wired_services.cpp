// The components of the program behind the shell's Services. Each operation the shell calls is one
// call into the component that owns it.

#include <QThread>
#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "accounts/account_store.h"
#include "app/account_browsers.h"
#include "app/browser_check.h"
#include "app/command_line.h"
#include "app/grid_placement.h"
#include "app/printed_run_log.h"
#include "app/report_command.h"
#include "app/run_services.h"
#include "app/services.h"
#include "app/set_options.h"
#include "app/shell_ui.h"
#include "app/ui_dispatcher.h"
#include "app/wired_console_backend.h"
#include "browser/cdp_browser_driver.h"
#include "common/file_util.h"
#include "common/run_paths.h"
#include "desktop/desktop_shell.h"
#include "form/control_names.h"
#include "journal/journal_columns.h"
#include "journal/journal_files.h"
#include "journal/report_html.h"
#include "practice/practice_server.h"
#include "practice/sample_data.h"
#include "publish/category_catalog.h"
#include "run/material_picker.h"
#include "run/run_controls.h"
#include "settings/ini_file.h"
#include "settings/settings_store.h"

namespace vidrella::app {
namespace {

// Messages of the components, shown by the front end on the UI thread whichever thread sends them.
class UiMessages : public accounts::MessageSink {
 public:
  UiMessages(ShellUi& ui, UiDispatcher& uiThread) : ui_(ui), uiThread_(uiThread) {}
  void showMessage(std::string_view text) override {
    // On the UI thread the message is shown at once, without a trip through the queue. From
    // another thread the text is copied into the task, because the view may point to a string that
    // is gone when the task runs.
    if (QThread::currentThread() == uiThread_.thread()) return ui_.showMessage(std::string(text));
    uiThread_.post([&ui = ui_, message = std::string(text)] { ui.showMessage(message); });
  }

 private:
  ShellUi& ui_;
  UiDispatcher& uiThread_;
};

// Local time as "YYYYMMDD-HHMMSS", for file names.
std::string fileTimeStamp(const Clock& clock) {
  return formatLocalTime(clock.now(), "%Y%m%d-%H%M%S");
}

// Finds the command by the entry's displayed text, the first match winning; nullopt when the menu
// has no such entry.
std::optional<accounts::AccountMenuCommand> menuCommand(const accounts::AccountMenu& menu,
                                                        const std::string& item) {
  for (const auto& entry : menu)
    if (entry.text == item) return entry.command;
  return std::nullopt;
}

// Joins the components and owns them. Some arrive late: initBrowserComponent makes browser_,
// prepareRun makes run_ from it, and startConsole makes the console. Operations that need a late
// component test its pointer first and do nothing, or report failure, while it is null. The order
// of the members at the end is part of the design, since it decides what is destroyed first.
class WiredServices : public Services {
 public:
  explicit WiredServices(ShellContext& context)
      : context_(context),
        messages_(context.ui, context.uiThread),
        settings_(context.runDir),
        categories_(context.model),
        accounts_(context.runDir, context.model, desktop_, messages_) {
    namespace names = form::names;
    // The handlers look at browser_ and run_ when they are called, not here, because both are
    // still null while the constructor runs.
    commands_ = {
        {std::string(names::kRefreshCategories), [this] { categories_.refresh(); }},
        {std::string(names::kChooseMaterialFolder), [this] { chooseMaterialFolder(); }},
        {std::string(names::kBrowserVersion),
         [this] {
           if (browser_) runVersionQuery(context_.model, *browser_, kProgramVersion);
         }},
        {std::string(names::kReloadAccounts), [this] { loadAllAccounts(); }},
        {std::string(names::kDeleteAccount), [this] { accounts_.deleteCurrentAccount(); }},
        {std::string(names::kModifyAccount),
         [this] {
           // An account's file can carry plan members of its own, so an edit may move its next
           // publication.
           accounts_.modifyAccount();
           showNextPublications();
         }},
        {std::string(names::kLoginSetup),
         [this] {
           if (run_) run_->startLoginSetup(context_.model.text(form::names::kAccountIdEdit));
         }},
    };
    // The list's 下次发布 follows the plan's settings as they change.
    planObserver_ = context_.model.subscribe([this](const form::Change& change) {
      using What = form::Change::What;
      namespace ctl = run::controls;
      bool planText = change.what == What::Text &&
                      (change.control == ctl::kPlanTimes || change.control == ctl::kPlanDailyCap ||
                       change.control == ctl::kPlanOffset);
      // Only the three plan texts and the plan's check box lead to a new calculation; other
      // changes in the model leave the column alone.
      if (planText || (change.what == What::Checked && change.control == ctl::kPlanOn))
        showNextPublications();
    });
  }

  // The observer captures this, so it has to be removed before the members it reaches are
  // destroyed, which happens after this body.
  ~WiredServices() override { context_.model.unsubscribe(planObserver_); }

  void initBrowserComponent() override {
    browser_ = std::make_unique<browser::CdpBrowserDriver>();
    browser_->setWorkDirectory(context_.runDir);
  }

  std::string checkBrowser() override {
    return browser_ ? runBrowserCheck(context_.model, *browser_) : std::string();
  }

  // The practice platform logs every browser in by itself; a data folder without accounts gets the
  // sample accounts with material, so that a run can start at once.
  std::string startPracticePlatform(int port, std::string& error) override {
    practice::createSampleAccounts(context_.runDir);
    // The practice platform is part of the program, so --time-scale paces its processing too.
    practice::PracticeOptions options = practice::commandLinePracticeOptions();
    options.pageVariant = context_.options.practiceVariant;
    // With a time scale of 0.5, a processing time of 2000 ms becomes 1000 ms. The cast brings the
    // scaled duration back to whole milliseconds.
    options.processingTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        options.processingTime * context_.options.timeScale);
    std::string faultsRefusal;  // main() has refused a bad list before anything started
    if (auto faults = practice::parsePracticeFaults(context_.options.practiceFaults, faultsRefusal))
      options.faults = faults->scaledBy(context_.options.timeScale);
    practice_ =
        std::make_unique<practice::PracticeServer>(run_paths::practiceFolder(context_.runDir), options);
    if (!practice_->start(port)) {
      // The problem must be read before the reset below destroys the server that holds it. If the
      // server names none, the message says that the port cannot be listened on.
      error = practice_->problem().empty() ? "127.0.0.1:" + std::to_string(port) + " 无法监听"
                                           : practice_->problem();
      practice_.reset();
      return {};
    }
    return practice_->baseUrl();
  }

  void stopPracticePlatform() override {
    // The server is stopped but not destroyed; a start that failed has already left the pointer
    // null.
    if (practice_) practice_->stop();
  }

  void loadAccounts(std::stop_token) override { loadAllAccounts(); }

  void onCheckedByOperator(const std::string& control) override {
    if (control == run::material_controls::kDisposeMove)
      run::applyUsedFolderDefault(context_.model, context_.runDir);
  }

  void onMenuItem(const std::string& item) override {
    // The item is looked up in the menu as it is now. The three commands handled here need the run
    // or the report page, which the account store does not have; the rest go to the store, and the
    // next publications are shown again because such a command may change the accounts.
    auto command = menuCommand(accounts_.showAccountMenu(), item);
    if (command == accounts::AccountMenuCommand::LoginSetup) return loginSetupOfSelectedRow();
    // Without a callback the check ends in a message to the operator, not in an exit code.
    if (command == accounts::AccountMenuCommand::CheckAllAccounts) return checkAccounts(nullptr);
    if (command == accounts::AccountMenuCommand::OpenReport) return openReportPage();
    if (!command) return;
    accounts_.runMenuCommand(*command);
    showNextPublications();
  }

  void showNextPublications() {
    if (run_) run_->showNextPublications();
  }

  // The page of the whole journal, written into <run>/logs and opened in the desktop's browser.
  void openReportPage() {
    journal::ReportPageWrite page = writeReportPageIntoLogs(context_.runDir);
    // The two failures are told apart: here there is no page to look at, while a page that merely
    // did not open is named by its path.
    if (!page.written) return messages_.showMessage(page.problem);
    if (!desktop_.openLocalFile(page.path))
      messages_.showMessage("报告页面已写入，但无法自动打开：" + page.path);
  }

  void prepareRun(const std::string& base) override {
    // Needs initBrowserComponent to have run. A second call changes nothing, so the run that the
    // console's browsers refer to is not replaced.
    if (!browser_ || run_) return;
    // The refusal is kept in the member because it is asked for again later: runRefusal returns
    // it, and toggleRun shows it when someone tries to start.
    std::optional<publish::PlatformProfile> profile =
        publish::loadPlatformProfile(context_.runDir, profileRefusal_);
    if (!profile) {
      messages_.showMessage("平台配置文件无法使用，不能开始发布：" + profileRefusal_);
      return;
    }
    publish::PlatformAddress platform = publish::platformAddress(*profile);
    // A given base address replaces the profile's. The host is taken only afterwards, so that it
    // matches the address the run really uses.
    if (!base.empty()) platform.base = base;
    platformHost_ = hostOf(platform.base);
    publish::ScreenSize screen;
    // Without a screen size from the front end, as in a headless run, the default ScreenSize
    // stays.
    if (auto size = context_.ui.screenSize()) screen = {size->first, size->second};
    RunServicesSetup setup{context_.model,  *browser_,
                           context_.runDir, context_.options.timeScale,
                           platform,        screen,
                           nullptr,         [this](std::string_view text) { messages_.showMessage(text); },
                           *profile};
    if (context_.options.headless) {
      // The printed lines carry the run's time, which --time-scale speeds up.
      runClockForLog_ = std::make_unique<RealClock>(context_.options.timeScale);
      log_ = std::make_unique<PrintedRunLog>(context_.model, *runClockForLog_);
      // The run gets a bare pointer, so log_ must be made before run_ and outlive it; its place
      // above run_ among the members sees to that. With a window the pointer stays null.
      setup.log = log_.get();
    }
    run_ = std::make_unique<RunServices>(setup);
    runBrowsers_ = std::make_unique<AccountBrowsers>(*run_, startedLiveView);
    // The console may be answering requests already, so the browsers are handed over last, when
    // they are fully built.
    accountBrowsers_.attach(*runBrowsers_);
  }

  std::string runRefusal() override { return profileRefusal_; }

  void toggleRun() override {
    // This has to come before the test of run_: after a refused profile run_ is null as well, and
    // the operator would get no answer at all.
    if (!profileRefusal_.empty())
      return messages_.showMessage("平台配置文件无法使用，不能开始发布：" + profileRefusal_);
    if (!run_) return;
    // The browsers are placed only when a run is about to start. If that fails, its message has
    // been shown and the run is not started.
    if (!run_->controller().running() && !placeAccountBrowsers()) return;
    run_->controller().toggle();
  }

  void stopRun() override {
    if (run_) run_->controller().stop();
  }

  void onRunEnded(std::function<void()> ended) override {
    if (run_) run_->controller().onEndedByItself(std::move(ended));
  }

  // The table goes to standard output and the whole report to <run>/logs/health-<time>.json.
  void checkAccounts(std::function<void(int)> done) override {
    // `done` may be empty, so each way out tests it. void() merely gives the conditional a second
    // branch of the same type.
    if (!run_) return done ? done(kExitAccountsNotReady) : void();
    if (!run_->controller().running() && !placeAccountBrowsers())
      return done ? done(kExitAccountsNotReady) : void();
    // `done` is captured by value, since the results may arrive after this function has returned.
    bool started = run_->startHealthCheck([this, done](const std::vector<publish::AccountHealth>& results) {
      // One stamp serves both the file's name and its content, so the two agree even if the second
      // changes in between.
      std::string stamp = fileTimeStamp(run_->clock());
      std::string folder = run_paths::logsFolder(context_.runDir);
      files::ensureDirectory(folder);
      files::writeFileAtomically(files::joinPath(folder, "health-" + stamp + ".json"),
                                 publish::healthJson(results, stamp));
      std::cout << publish::healthTable(results) << std::flush;
      auto readyCount =
          std::count_if(results.begin(), results.end(), [](const auto& h) { return h.canPublish(); });
      // Ready means that all the accounts can publish. With 3 of 5 able to, a callback gets
      // kExitAccountsNotReady, and without one the message says 3 and 2. An empty list gives 0 ==
      // 0 and counts as ready.
      bool ready = readyCount == static_cast<std::ptrdiff_t>(results.size());
      if (done) return done(ready ? kExitOk : kExitAccountsNotReady);
      messages_.showMessage("检查完成：" + std::to_string(readyCount) + " 个账号可以发布，" +
                            std::to_string(results.size() - static_cast<std::size_t>(readyCount)) +
                            " 个账号不能发布（见状态栏目）");
    });
    // A check that did not start is reported here, or a caller waiting for `done` would get no
    // answer.
    if (!started && done) done(kExitAccountsNotReady);
  }

  void loginAndWait(const std::string& cacheId, std::function<void()> closed) override {
    // Without a run no browser can be opened, so the caller is told at once that there is nothing
    // to wait for.
    if (!run_) return closed();
    run_->startLoginSetup(cacheId, [this, closed](const publish::OpenedBrowser& opened,
                                                  std::stop_token stop) {
      if (opened.browserId == 0) std::cerr << "vidrella: " << opened.failure << std::endl;
      RealClock pacing;
      // Looks every 500 ms whether the browser is still open. The wait takes the stop token, so a
      // stop ends the loop without waiting for the operator to close the browser.
      while (run_->browserOpen(opened.browserId) && pacing.waitFor(std::chrono::milliseconds(500), stop)) {
      }
      // `closed` stands for a browser that is gone, so a wait ended by a stop does not call it.
      if (!stop.stop_requested()) closed();
    });
  }

  bool menuItemEnabled(const std::string& item) override {
    // An item that is not in the account menu counts as enabled.
    for (const auto& entry : accounts_.showAccountMenu())
      if (entry.text == item) return entry.enabled;
    return true;
  }

  void onRowClicked(int) override { accounts_.selectRow(); }

  void restoreSettings(const std::string& settingsPath) override {
    // loadCategories reads the saved combo entries from this path, so the settings must be
    // restored before the categories are loaded.
    settingsPath_ = settingsPath;
    std::string path = settingsPath;
    std::string problem = settings_.restoreAll(context_.model, path);
    if (!problem.empty()) messages_.showMessage(problem);
    files::removeStaleTemporaryFiles(accounts::AccountFiles(context_.runDir).listFolder());
  }

  void saveSettings(const std::string& settingsPath) override {
    std::string path = settingsPath;
    settings_.saveAll(context_.model, path);
  }

  void applyRecommendedSettings() override {
    settings::SettingsStore::applyRecommendedSettings(context_.model);
  }

  // The lists come back to the entries saved at the last close when they still exist, then take the
  // command line's choices.
  void loadCategories(std::stop_token) override {
    categories_.fillFirstLevel();
    auto saved = [this](std::string_view combo) {
      std::string value = settings::IniFile(settingsPath_).value(settings::kComboSection, combo).value_or("");
      // The entry's text is what follows the last "<|>": in "2<|>abc" the marker is at 1, and the
      // text from position 4 is "abc". A value without the marker, or none at all, gives "", which
      // counts as nothing saved.
      std::size_t marker = value.rfind("<|>");
      return marker == std::string::npos ? std::string() : value.substr(marker + 3);
    };
    std::string savedSecond = saved(publish::CategoryCatalog::kSecondLevelCombo);
    // The order matters: selecting the channel and following it fills the second list, and only
    // then can the saved sub-category be found there. If the channel no longer exists, its
    // sub-category is not tried.
    if (selectComboEntry(context_.model, publish::CategoryCatalog::kFirstLevelCombo,
                         saved(publish::CategoryCatalog::kFirstLevelCombo))) {
      categories_.followFirstLevel();
      selectComboEntry(context_.model, publish::CategoryCatalog::kSecondLevelCombo, savedSecond);
    }
    // Comes last so that the command line wins over the saved entries.
    applyCategorySets(context_.model, context_.options.sets, [this] { categories_.followFirstLevel(); });
  }

  void onCommand(const std::string& control) override {
    // A control without an entry in the table is ignored.
    if (auto handler = commands_.find(control); handler != commands_.end()) handler->second();
  }

  void onComboChosen(const std::string& control) override {
    if (control == publish::CategoryCatalog::kFirstLevelCombo) categories_.followFirstLevel();
  }

 private:
  // An account file's plan members are checked as the list is loaded: a refused one is the row's status.
  void showRefusedPlanMembers() {
    form::FormModel& model = context_.model;
    for (int row = 0; row < model.rowCount(); ++row) {
      std::string problem;
      accountPlanMembers(context_.runDir, model.cell(row, form::columns::kAccountId), problem);
      // `problem` is declared inside the loop, so one row's refusal cannot carry over to the next.
      // A text that begins with kUnreadableAccountFile is left out here; other refusals replace
      // the row's status.
      if (!problem.empty() && problem.find(accounts::kUnreadableAccountFile) != 0)
        model.setCell(row, form::columns::kStatus, problem);
    }
  }

  std::string startConsole(const console::ConsoleOptions& options, std::function<std::string(bool)> toggle,
                           std::string& url) override {
    // The server holds a reference to the backend, so the backend is made first and, after a
    // refusal, let go last. `url` is set only on success.
    consoleBackend_ =
        std::make_unique<WiredConsoleBackend>(context_.model, context_.runDir, context_.uiThread,
                                              std::move(toggle), accountBrowsers_, consoleClock_);
    console_ = std::make_unique<console::ConsoleServer>(*consoleBackend_, options, consoleClock_);
    if (std::string refusal = console_->start(); !refusal.empty()) {
      console_.reset();
      consoleBackend_.reset();
      return refusal;
    }
    url = console_->url();
    return {};
  }

  // The list, then its journal columns from the journal.
  void loadAllAccounts() {
    // The rows must exist before the steps after it fill their cells.
    accounts_.loadAllAccounts();
    showRefusedPlanMembers();
    showNextPublications();
    // An existing run is asked for the figures through its own journal; otherwise the journal
    // files are read and added up here.
    if (run_) {
      journal::showAllFigures(context_.model,
                              [this](const std::string& id) { return run_->journal().figuresOf(id); });
      return;
    }
    journal::AccountTally tally;
    for (const auto& record : journal::readJournal(journal::logsFolder(context_.runDir))) tally.add(record);
    journal::showAllFigures(context_.model, [&tally](const std::string& id) { return tally.of(id); });
  }

  // The run or check about to start opens its account browsers where the settings say.
  bool placeAccountBrowsers() {
    std::string error;
    // The app:: is needed because this member hides the free function of the same name. Callers
    // must have checked run_; browser_ is then set too, since prepareRun makes no run without it.
    if (app::placeAccountBrowsers(context_.model, *browser_, platformHost_, run_->clock(), error))
      return true;
    messages_.showMessage(error);
    return false;
  }

  // "https://mp.sohu.com:443" -> "mp.sohu.com"; the login kept for browsers elsewhere is this host's.
  static std::string hostOf(std::string_view base) {
    if (std::size_t scheme = base.find("://"); scheme != std::string_view::npos)
      base.remove_prefix(scheme + 3);
    // The path goes before the port is looked for, so a colon inside the path is not mistaken for
    // the port's.
    base = base.substr(0, base.find('/'));
    // An IPv6 address has colons of its own, so it is cut at its brackets: "[::1]:8080" gives
    // "::1".
    if (base.starts_with('[')) return std::string(base.substr(1, base.find(']') - 1));
    return std::string(
        base.substr(0, base.rfind(':') == std::string_view::npos ? base.size() : base.rfind(':')));
  }

  // The menu's login setup acts on the selected row only; its id goes through 编辑框_账号标识.
  void loginSetupOfSelectedRow() {
    int row = context_.model.selectedRow();
    // A negative row means that nothing is selected.
    if (row < 0 || !run_) return;
    context_.model.setText(form::names::kAccountIdEdit, context_.model.cell(row, run::columns::kAccountId));
    run_->startLoginSetup(context_.model.text(form::names::kAccountIdEdit));
  }

  void chooseMaterialFolder() {
    // The front end only supplies the dialog. Headless, it returns nullopt, the same as a
    // cancelled choice.
    run::chooseMaterialFolder(context_.model, context_.runDir,
                              [this](std::string_view title, std::string_view start) {
                                return context_.ui.chooseFolder(std::string(title), std::string(start));
                              });
  }

  // Members are built from top to bottom and destroyed from bottom to top. So desktop_ and
  // messages_ exist before accounts_ takes them, and run_ goes before the log, the practice
  // platform and the browser it was given or publishes to. Keep this order when adding a member.
  ShellContext& context_;
  desktop::DesktopShell desktop_;
  UiMessages messages_;
  settings::SettingsStore settings_;
  publish::CategoryCatalog categories_;
  accounts::AccountStore accounts_;
  std::unique_ptr<browser::CdpBrowserDriver> browser_;
  std::unique_ptr<practice::PracticeServer> practice_;
  std::string settingsPath_;
  std::string profileRefusal_;  // why the platform profile cannot be used, "" when it can
  std::string platformHost_;
  std::map<std::string, std::function<void()>, std::less<>> commands_;  // control -> what it does
  std::unique_ptr<RealClock> runClockForLog_;
  std::unique_ptr<PrintedRunLog> log_;
  int planObserver_ = 0;
  std::unique_ptr<RunServices> run_;  // its run stops before the browser and the rest go
  // The console goes first of all, so no request reaches the run or the model while they go.
  RealClock consoleClock_;
  std::unique_ptr<AccountBrowsers> runBrowsers_;  // the run's, once it exists
  AccountBrowsersOfTheRun accountBrowsers_;
  std::unique_ptr<WiredConsoleBackend> consoleBackend_;
  std::unique_ptr<console::ConsoleServer> console_;
};

}  // namespace

// The services keep a reference to the context, which must therefore outlive them.
std::unique_ptr<Services> makeWiredServices(ShellContext& context) {
  return std::make_unique<WiredServices>(context);
}

}  // namespace vidrella::app
