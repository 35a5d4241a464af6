/*
 * Answers the remote console from the window model, the run journal and the accounts' browsers. A
 * state is put together afresh from the account list's cells for each call, with the last failure
 * taken from a journal tally that is kept for a while. Starting and stopping a run is posted to
 * the UI thread and waited for, up to a limit. Calls about browsers go through a pointer that is
 * null until the run's services attach theirs; until then the answer is that no browser is open.
 */
#include "app/wired_console_backend.h"

#include "app/account_browsers.h"

#include <algorithm>
#include <future>
#include <memory>

#include "app/report_command.h"
#include "common/file_util.h"
#include "common/run_paths.h"
#include "common/text.h"
#include "form/control_names.h"
#include "journal/report_html.h"
#include "run/publisher.h"
#include "run/run_controls.h"

namespace vidrella::app {
namespace {

// The journal's figures are read again at most this often for the list's last failures.
constexpr std::chrono::seconds kTallyAge{30};
// A toggle the UI thread has not taken up by then (it is busy or closing) is given up.
constexpr std::chrono::seconds kToggleWait{5};

// The account list's column of this name; -1 when the design has none (yet).
int columnNamed(const form::FormModel& model, std::string_view name) {
  const form::ControlSpec* list = model.controlSpec(form::kAccountList);
  if (!list) return -1;
  for (std::size_t i = 0; i < list->columns.size(); ++i)
    if (list->columns[i].title == name) return static_cast<int>(i);
  return -1;
}

// A column of -1, as columnNamed gives for a missing one, reads as an empty cell, so state() needs
// no check of its own for each column.
std::string cellOr(const form::FormModel& model, int row, int column) {
  return column < 0 ? std::string() : model.cell(row, column);
}

// What a person must do for an account in this status, "" for nothing.
std::string personNeededFor(const std::string& status) {
  for (const run::FailureReason reason :
       {run::FailureReason::VerificationRequired, run::FailureReason::NotLoggedIn}) {
    // An empty text must be skipped, since find("") matches at position 0 and would make any
    // status need a person. The search is for a part of the status because the cell may hold more
    // than that text; verification is tried first and wins when both occur.
    const std::string_view needed = run::turnEndingStatus(reason);
    if (!needed.empty() && status.find(needed) != std::string::npos) return std::string(needed);
  }
  return {};
}

}  // namespace

bool AccountBrowsersOfTheRun::holdsBrowser(const std::string& cacheId) {
  // The pointer is loaded once into a local, so the null test and the call use the same value even
  // if attach runs in between.
  console::AccountBrowserAccess* browsers = attached_.load();
  return browsers && browsers->holdsBrowser(cacheId);
}

bool AccountBrowsersOfTheRun::viewOnly(const std::string& cacheId) {
  console::AccountBrowserAccess* browsers = attached_.load();
  return browsers && browsers->viewOnly(cacheId);
}

std::shared_ptr<browser::LiveView> AccountBrowsersOfTheRun::openLiveView(const std::string& cacheId,
                                                                         std::string& why) {
  if (console::AccountBrowserAccess* browsers = attached_.load()) return browsers->openLiveView(cacheId, why);
  why = std::string(kNoBrowserOpen);
  return nullptr;
}

std::string AccountBrowsersOfTheRun::openForLogin(const std::string& cacheId) {
  if (console::AccountBrowserAccess* browsers = attached_.load()) return browsers->openForLogin(cacheId);
  return std::string(kNoBrowserOpen);
}

// journal_ is built from the member runDir_, since the parameter has been moved from by then. This
// relies on runDir_ being declared before journal_.
WiredConsoleBackend::WiredConsoleBackend(form::FormModel& model, std::string runDir, UiDispatcher& uiThread,
                                         RunToggle toggle, console::AccountBrowserAccess& browsers,
                                         const Clock& clock)
    : model_(model),
      runDir_(std::move(runDir)),
      uiThread_(uiThread),
      toggle_(std::move(toggle)),
      browsers_(browsers),
      clock_(clock),
      journal_(journal::logsFolder(runDir_)) {}

console::ConsoleState WiredConsoleBackend::state() {
  const int idColumn = columnNamed(model_, "账号标识");
  const int nicknameColumn = columnNamed(model_, "昵称");
  const int statusColumn = columnNamed(model_, "状态");
  const int todayColumn = columnNamed(model_, "今天已发");
  const int nextColumn = columnNamed(model_, "下次发布");
  console::ConsoleState state;
  for (int row = 0, rows = model_.rowCount(); row < rows; ++row) {
    console::ConsoleAccount account;
    account.cacheId = cellOr(model_, row, idColumn);
    // A row without an id cannot be addressed by the console and is left out. If the id column
    // itself is missing, the state holds no accounts.
    if (account.cacheId.empty()) continue;
    account.nickname = cellOr(model_, row, nicknameColumn);
    account.status = cellOr(model_, row, statusColumn);
    account.publishedToday = cellOr(model_, row, todayColumn);
    account.nextPublication = cellOr(model_, row, nextColumn);
    account.lastFailure = lastFailureOf(account.cacheId);
    account.personNeeded = personNeededFor(account.status);
    account.browserOpen = browsers_.holdsBrowser(account.cacheId);
    account.viewOnly = account.browserOpen && browsers_.viewOnly(account.cacheId);
    state.accounts.push_back(std::move(account));
  }
  // Accounts that need a person come first, and both groups keep the list's order: if rows 2 and 4
  // of four need one, the result is 2, 4, 1, 3.
  std::stable_partition(state.accounts.begin(), state.accounts.end(),
                        [](const console::ConsoleAccount& account) { return !account.personNeeded.empty(); });
  state.roundCaption = model_.text(run::controls::kListGroup);
  state.runState = model_.text(run::controls::kStartButton);
  // Whether a run is on is read from the start button's caption, so changing how that caption is
  // set changes this answer too.
  state.running = state.runState == run::controls::kStopCaption;
  return state;
}

std::string WiredConsoleBackend::toggleOnUiThread(bool start) {
  // The promise is shared with the task because the wait below can end first. A task that runs
  // later then still has a promise to set, not one that went with this call's stack.
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> refusal = answer->get_future();
  uiThread_.post([answer, start, &toggle = toggle_] { answer->set_value(toggle(start)); });
  if (refusal.wait_for(kToggleWait) != std::future_status::ready) return "程序正忙，请稍后再试";
  return refusal.get();
}

std::string WiredConsoleBackend::reportPage() {
  const journal::ReportPageWrite page = writeReportPageIntoLogs(runDir_);
  std::optional<std::string> html =
      page.written ? files::readRegularFile(page.path, 64ull * 1024 * 1024) : std::nullopt;
  if (html) return *html;
  // A page that was written but cannot be read back leaves page.problem empty, hence the general
  // text. The problem is escaped because it is placed into HTML.
  const std::string problem = page.problem.empty() ? "发布报告无法读取" : page.problem;
  return "<!DOCTYPE html><meta charset=\"utf-8\"><title>发布报告</title><p>" + text::htmlEscaped(problem) +
         "</p>";
}

std::string WiredConsoleBackend::evidenceFolder() {
  return files::joinPath(journal::logsFolder(runDir_), "evidence");
}

void WiredConsoleBackend::noteAction(const console::ConsoleAction& action) {
  const journal::ConsoleRecord record{formatLocalTime(clock_.now(), "%Y-%m-%d %H:%M:%S"), action.cacheId,
                                      action.action, action.client, action.detail};
  journal_.append(record);  // a console action that cannot be journalled is still done
}

std::string WiredConsoleBackend::lastFailureOf(const std::string& cacheId) {
  std::lock_guard lock(tallyMutex_);
  const auto now = std::chrono::steady_clock::now();
  // A default time point means the journal has not been read yet. After a reading at 0 s, a call
  // at 29 s uses the kept tally and one at 30 s reads again. The lock is held throughout, so calls
  // arriving together cause one reading.
  if (tallyRead_ == std::chrono::steady_clock::time_point{} || now - tallyRead_ >= kTallyAge) {
    // The whole journal is added below, so the tally must start empty or the earlier records would
    // count twice.
    tally_ = {};
    for (const journal::JournalRecord& record : journal::readJournal(journal::logsFolder(runDir_)))
      tally_.add(record);
    tallyRead_ = now;
  }
  const journal::AccountFigures figures = tally_.of(cacheId);
  if (figures.lastFailure.empty()) return {};
  // A reason key this program does not know is shown as it stands in the journal.
  const std::optional<run::FailureReason> reason = run::reasonFromKey(figures.lastFailureReason);
  return figures.lastFailure + " " +
         std::string(reason ? run::reasonText(*reason) : figures.lastFailureReason);
}

}  // namespace vidrella::app
