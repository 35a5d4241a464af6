#include "app/run_services.h"

#include <iostream>

#include "accounts/account_files.h"
#include "common/file_util.h"
#include "common/run_paths.h"
#include "common/text.h"
#include "journal/journal_columns.h"
#include "notify/notify_settings.h"
#include "run/next_publication.h"
#include "run/run_controller.h"
#include "run/run_controls.h"
#include "settings/ini_file.h"

namespace vidrella::app {

namespace {
constexpr std::string_view kAdvancedSection = "高级";
constexpr std::string_view kSearchHostKey = "优酷搜索地址";
}  // namespace

// The material picker as the scheduler uses it.
class MaterialPickerSource final : public run::MaterialSource {
 public:
  explicit MaterialPickerSource(run::MaterialPicker& picker) : picker_(picker) {}
  std::string folderFor(std::string_view accountFolder) override {
    return picker_.materialFolderFor(accountFolder);
  }
  std::string pick(std::string_view folder, const run::PickRequest& request) override {
    return picker_.pick(folder, request);
  }
  bool hasVideo(std::string_view folder) override { return picker_.hasVideo(folder); }
  void prepareCover(std::string_view videoPath) override { picker_.prepareCover(videoPath); }
  void dispose(std::string_view videoPath) override { picker_.dispose(videoPath); }

 private:
  // Not owned: the picker must outlive this adapter.
  run::MaterialPicker& picker_;
};

std::optional<std::string> duplicateSearchHost(const std::string& runDir,
                                               const std::function<void(std::string_view)>& tell) {
  std::optional<std::string> configured =
      settings::IniFile(run_paths::settingsFile(runDir)).value(kAdvancedSection, kSearchHostKey);
  // A missing or empty setting is normal and gives nullopt silently; only a value that fails to
  // parse is reported through tell. In both cases the constructor leaves searchBase at its
  // default.
  if (!configured || configured->empty()) return std::nullopt;
  std::string error;
  std::optional<std::string> host = publish::parsePlatformBase(*configured, error);
  if (!host && tell) tell("优酷搜索地址无法使用，仍用优酷：" + error);
  return host;
}

RunServices::RunServices(RunServicesSetup setup) : setup_(std::move(setup)), clock_(setup_.timeScale) {
  run::DuplicateCheckSettings check;
  check.dataDir = run_paths::dataFolder(setup_.runDir);
  if (std::optional<std::string> host = duplicateSearchHost(setup_.runDir, setup_.tell))
    check.searchBase = *host;
  duplicateCheck_ = std::make_unique<run::DuplicateCheck>(setup_.model, cookies_, check);
  picker_ = std::make_unique<run::MaterialPicker>(setup_.model, *duplicateCheck_);
  material_ = std::make_unique<MaterialPickerSource>(*picker_);
  loginSetup_ = std::make_unique<publish::LoginSetup>(publish::LoginSetupParts{
      setup_.driver, clock_, setup_.runDir, setup_.platform, setup_.screen, setup_.tell, setup_.profile});
  publisher_ = std::make_unique<publish::PublishSession>(publish::PublishParts{
      setup_.model, setup_.driver, clock_, *loginSetup_, setup_.platform, setup_.runDir, setup_.profile});
  healthCheck_ = std::make_unique<publish::HealthCheck>(publish::HealthCheckParts{
      setup_.model, setup_.driver, *loginSetup_, setup_.runDir, setup_.profile, setup_.platform});
  statuses_ = std::make_unique<journal::StatusHistory>(setup_.log);
  form::FormModel& model = setup_.model;
  journal_ = std::make_unique<journal::RunJournal>(journal::RunJournalParts{
      setup_.runDir, clock_, setup_.driver, statuses_.get(),
      [&model] { return journal::evidenceFoldersOf(model.text(journal::kEvidenceFoldersControl)); },
      [&model](const journal::AccountFigures& figures) { journal::showFigures(model, figures); },
      [](const std::string& warning) { std::cerr << "vidrella: " << text::printable(warning) << std::endl; },
      [files = accounts::AccountFiles(setup_.runDir)](const std::string& id) {
        return files.identityOf(id);
      }});
  // Operator messages: the address and format are read again as each run or check begins.
  notifier_ = std::make_unique<notify::Notifier>(notify::NotifierParts{
      .settings = notify::notifySettingsOf(model),
      .clock = wallClock_,
      .print =
          [log = setup_.log](std::string_view account, std::string_view line) {
            if (log)
              log->line(account, line);
            else
              std::cerr << "vidrella: " << text::printable(line) << std::endl;
          },
      .sentTimesFile = files::joinPath(run_paths::dataFolder(setup_.runDir), notify::kSentTimesFile)});
  notifyEvents_ =
      std::make_unique<notify::AttemptEvents>(*notifier_, clock_, run_paths::logsFolder(setup_.runDir));
  notifyEvents_->programStarted();
  observers_ = std::make_unique<notify::AttemptFanOut>(
      std::vector<run::AttemptObserver*>{journal_.get(), notifyEvents_.get()});
  run::RunParts parts{setup_.model,    clock_,           setup_.driver, *material_,          *publisher_,
                      statuses_.get(), observers_.get(), setup_.tell,   &journal_->repeats()};
  parts.runStarting = [this] {
    notifier_->useSettings(notify::notifySettingsOf(setup_.model));
    notifyEvents_->runStarted();
  };
  parts.runEnded = [this](bool byItself) { notifyEvents_->runEnded(byItself); };
  parts.plan = &journal_->planDays();
  parts.accountPlan = accountPlan();
  controller_ = std::make_unique<run::RunController>(parts);
}

run::AccountPlanMembers accountPlanMembers(const std::string& runDir, const std::string& cacheId,
                                           std::string& problem) {
  accounts::AccountFiles files(runDir);
  std::string unreadable;
  std::optional<accounts::AccountFiles::PlanMembers> members = files.planMembersOf(cacheId, &unreadable);
  if (!members) {
    problem = std::string(accounts::kUnreadableAccountFile) + unreadable;
    return {};
  }
  for (auto [key, value] : {std::pair{accounts::kPlanTimesKey, members->times},
                            std::pair{accounts::kDailyCapKey, members->dailyCap}})
    if (std::string refused = run::planSettingProblem(key, value); !refused.empty()) {
      problem = "账号文件 " + files.accountFile(cacheId) + "：" + refused;
      return {};
    }
  return {members->times, members->dailyCap};
}

void RunServices::showNextPublications() {
  std::lock_guard lock(nextMutex_);
  nextPending_ = true;
  if (!nextWriter_.joinable())
    nextWriter_ = std::jthread([this](std::stop_token stop) { writeNextPublications(stop); });
  nextWanted_.notify_one();
}

void RunServices::writeNextPublications(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(nextMutex_);
      if (!nextWanted_.wait(lock, stop, [this] { return nextPending_; })) return;
      nextPending_ = false;
    }
    run::showNextPublications({setup_.model, journal_->planDays(), *material_, accountPlan()}, clock_.now());
  }
}

run::AccountPlanOf RunServices::accountPlan() const {
  return [runDir = setup_.runDir](const std::string& id, std::string& problem) {
    return accountPlanMembers(runDir, id, problem);
  };
}

RunServices::~RunServices() {
  nextWriter_ = {};
  controller_.reset();
  std::vector<LoginThread> setups;
  {
    std::lock_guard lock(threadsMutex_);
    setups.swap(loginThreads_);
  }
  setups.clear();  // asks each setup to stop and waits for it
  healthThread_ = {};
}

bool RunServices::startHealthCheck(std::function<void(const std::vector<publish::AccountHealth>&)> done) {
  if (controller_->running()) {
    if (setup_.tell) setup_.tell(kNoHealthCheckDuringRun);
    return false;
  }
  if (healthThread_.joinable() && !healthThread_.get_stop_token().stop_requested()) healthThread_ = {};
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(threadsMutex_);
    healthDone_ = finished;
  }
  notifier_->useSettings(notify::notifySettingsOf(setup_.model));
  healthThread_ = std::jthread([this, done = std::move(done), finished](std::stop_token stop) {
    int atOnce = run::runSettingsOf(setup_.model).turnsAtOnce().value_or(1);
    std::vector<publish::AccountHealth> results = healthCheck_->checkAll(atOnce, stop);
    for (const publish::AccountHealth& health : results)
      if (!stop.stop_requested() && health.loggedOut())
        notifyEvents_->loggedOutAtCheck(
            health.cacheId,
            setup_.model.cellOfRow(run::columns::kAccountId, health.cacheId, run::columns::kNickname)
                .value_or(""));
    if (!stop.stop_requested() && done) done(results);
    *finished = true;
  });
  return true;
}

void RunServices::startLoginSetup(std::string cacheId, WhenOpened whenOpened) {
  std::vector<LoginThread> returned;  // joined outside the lock
  std::lock_guard lock(threadsMutex_);
  for (auto it = loginThreads_.begin(); it != loginThreads_.end();) {
    if (it->done->load()) {
      returned.push_back(std::move(*it));
      it = loginThreads_.erase(it);
    } else {
      ++it;
    }
  }
  bool othersAtWork = controller_->running() || !healthDone_->load();
  auto done = std::make_shared<std::atomic<bool>>(false);
  loginThreads_.push_back(
      {done, std::jthread([this, id = std::move(cacheId), whenOpened = std::move(whenOpened), othersAtWork,
                           done](std::stop_token stop) {
         form::FormModel& model = setup_.model;
         publish::OpenedBrowser opened = loginSetup_->openForLogin(
             id,
             [&model, &id](std::string_view nickname) {
               model.setCellOfRow(run::columns::kAccountId, id, run::columns::kNickname, nickname);
             },
             stop, othersAtWork);
         if (whenOpened) whenOpened(opened, stop);
         *done = true;
       })});
}

bool RunServices::browserOpen(int browserId) {
  // An id of 0 or below gives false without asking the driver, and a browser that lists no pages
  // counts as not open.
  return browserId > 0 && !setup_.driver.listPagesOf(browserId).empty();
}

}  // namespace vidrella::app
