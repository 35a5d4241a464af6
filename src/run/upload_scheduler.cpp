#include "run/upload_scheduler.h"

#include <filesystem>
#include <optional>

#include "common/file_util.h"
#include "common/random_draw.h"
#include "common/text.h"
#include "platform/file_ops.h"
#include "run/publish_steps.h"
#include "run/run_controls.h"
#include "run/turn_timing.h"

namespace vidrella::run {
namespace {

using namespace std::chrono_literals;
namespace ctl = controls;

constexpr auto kAttemptPause = 900ms;

std::string countdownText(long long seconds) {
  return "延时" + std::to_string(seconds) + "秒后继续";
}

}  // namespace

std::string repeatStatusText(std::string_view when) {
  return "此视频已发布过（" + std::string(when) + "），不再发布，已按已发布处理";
}

std::string refusedStatusText(std::string_view reason, std::string_view videoPath) {
  return "视频连续被平台拒绝 " + std::to_string(kRefusalsBeforePassingOver) + " 次（" + std::string(reason) +
         "），本次运行不再尝试：" + platform::shownPath(videoPath);
}

std::string undisposableStatusText(std::string_view videoPath) {
  return "已发布的视频无法删除或移动，本次运行不再使用：" + std::string(videoPath);
}

std::string recordNotWrittenText(std::string_view why) {
  return "运行记录无法写入（磁盘已满？）：" + std::string(why) + "，已停止发布";
}

void UploadScheduler::run(std::stop_token stop) {
  if (parts_.board.settings().planOn) return runPlan(stop);
  while (runRound(stop)) {
    if (!parts_.board.settings().loop) break;
    if (!waitBetweenRounds(stop)) break;
  }
  if (!parts_.memory) return;
  std::vector<std::string> lastTurns;
  for (const Slot& slot : slots_)
    if (!slot.previousAccount.empty()) lastTurns.push_back(slot.previousAccount);
  parts_.memory->rememberLastTurns(std::move(lastTurns));
}

bool UploadScheduler::pause(std::chrono::milliseconds duration, std::stop_token stop) {
  return parts_.clock.waitFor(duration, stop) && !stop.stop_requested();
}

bool UploadScheduler::runRound(std::stop_token stop) {
  RunBoard& board = parts_.board;
  int n = board.rowCount();
  // Round after empty round prints its caption once.
  bool emptyAgain = n == 0 && lastRoundEmpty_;
  lastRoundEmpty_ = n == 0;
  board.setControlText(ctl::kListGroup, "账号列表（右键点击操作）当前有账号：" + std::to_string(n) + "个",
                       emptyAgain ? LineKind::CounterTick : LineKind::Logged);
  RunSettings settings = board.settings();
  if (n == 0 && settings.loop) tellOnceNothingToDo();
  perTurn_ = settings.attemptsPerTurn();
  board.setControlText(ctl::kControlGroup,
                       "当前设置，每个账号发布" + std::to_string(perTurn_) + "个视频后切换");
  if (board.settings().accountPosition > n)
    board.setControlText(ctl::kAccountPosition, "1", LineKind::CounterTick);
  bool goOn = parallelTurns_ > 1 ? runTurnsInParallel(n, stop) : runTurnsInOrder(n, stop);
  return goOn && !stop.stop_requested();
}

bool UploadScheduler::runTurnsInOrder(int n, std::stop_token stop) {
  RunBoard& board = parts_.board;
  Slot& slot = slots_.front();
  for (int position = 1; position <= n; ++position) {
    if (stop.stop_requested()) return false;
    if (board.settings().accountPosition > position) continue;
    if (!runTurn(position, slot, stop)) return false;
    if (!board.setControlText(ctl::kAccountPosition, std::to_string(position + 1), LineKind::CounterTick))
      return false;
    if (!waitAfterTurn(stop)) return false;
  }
  return true;
}

void UploadScheduler::tellOnceNothingToDo() {
  if (toldNothingToDo_) return;
  toldNothingToDo_ = true;
  if (parts_.tell && parts_.board.open()) parts_.tell(kNothingToDo);
}

bool UploadScheduler::waitBetweenRounds(std::stop_token stop) {
  long long seconds = intervalSeconds(parts_.board.settings().loopInterval);
  for (long long k = 1; k <= seconds; ++k) {
    parts_.board.setControlText(ctl::kListGroup,
                                "本轮结束，等待" + std::to_string(seconds - k) + "秒继续下一轮",
                                k == 1 && !lastRoundEmpty_ ? LineKind::Logged : LineKind::CounterTick);
    if (!pause(1s, stop)) return false;
  }
  // Rounds without any account would follow one another without a pause.
  if (seconds < 1 && lastRoundEmpty_ && !pause(1s, stop)) return false;
  return !stop.stop_requested();
}

bool UploadScheduler::waitAfterTurn(std::stop_token stop) {
  RunBoard& board = parts_.board;
  if (!pause(kAttemptPause, stop)) return false;
  RunSettings settings = board.settings();
  if (settings.accountIntervalOn &&
      !parts_.clock.wait(intervalSeconds(settings.accountInterval), TimeUnit::Seconds, stop))
    return false;
  return !stop.stop_requested();
}

// A turn empties the 今天已发 of the turn before it; the first turn of a run empties those of the last
// turns of the run before (a stopped turn resumes with a fresh count) and of the row the operator
// selected last.
void UploadScheduler::emptyPublishedToday(Slot& slot) {
  RunBoard& board = parts_.board;
  if (!slot.previousAccount.empty()) {
    board.setCell(slot.previousAccount, columns::kPublishedToday, "");
    return;
  }
  std::lock_guard lock(mutex_);
  if (!firstTurnOfRun_) return;
  firstTurnOfRun_ = false;
  if (parts_.memory)
    for (const std::string& id : parts_.memory->lastTurns()) board.setCell(id, columns::kPublishedToday, "");
  if (int selected = board.selectedRow(); selected >= 0)
    board.setCellOfRow(selected, columns::kPublishedToday, "");
}

bool UploadScheduler::runTurn(int position, Slot& slot, std::stop_token stop) {
  RunBoard& board = parts_.board;
  emptyPublishedToday(slot);
  std::vector<std::string> cells = board.rowCells(position - 1);
  if (cells.empty()) return !stop.stop_requested();  // the list became shorter meanwhile
  // A planned turn serves the time planned for its account; a list that changed meanwhile has none.
  if (planMode_ && plannedTimeOf(cells[columns::kAccountId]).empty()) return !stop.stop_requested();
  AccountTurn turn(cells[columns::kAccountId], position, giveUpSeconds_);
  turn.setAlongsideOthers(parallelTurns_ > 1);
  slot.previousAccount = turn.cacheId();
  // A planned turn is one video, whatever the day's count shows.
  int done = planMode_ ? 0
                       : static_cast<int>(std::min<long long>(
                             text::leadingNumber(cells[columns::kPublishedToday]), 1 << 30));
  // From here the account's page is the turn's, also a browser left for a person that it takes up.
  turnStarted(turn);
  takeUpLeftBrowser(turn);
  bool goOn = true;
  FailureReason endedBy = FailureReason::None;
  for (int j = 1; goOn && endedBy == FailureReason::None && j <= perTurn_ && perTurn_ - done >= 1; ++j) {
    goOn = attempt(turn, done, endedBy, stop);
    std::lock_guard lock(mutex_);
    runningTurns_[&turn] = true;
  }
  endTurn(turn, endedBy == FailureReason::VerificationRequired, stop);
  turnEnded(turn);
  return goOn && !stop.stop_requested();
}

void UploadScheduler::turnStarted(AccountTurn& turn) {
  if (parts_.turnsInProgress) parts_.turnsInProgress->began(turn.cacheId());
  std::lock_guard lock(mutex_);
  runningTurns_[&turn] = false;
}

void UploadScheduler::turnEnded(AccountTurn& turn) {
  if (parts_.turnsInProgress) parts_.turnsInProgress->ended(turn.cacheId());
  std::lock_guard lock(mutex_);
  runningTurns_.erase(&turn);
}

// The next video of the account's folder. Accounts without a folder of their own share the default
// one, so a video another turn is publishing right now is not handed out twice.
std::string UploadScheduler::pickFor(AccountTurn& turn, std::stop_token stop) {
  RunBoard& board = parts_.board;
  const std::string& id = turn.cacheId();
  std::string folder = parts_.material.folderFor(board.cell(id, columns::kMaterialFolder));
  PickRequest request{[&board, &id](std::string_view text) { board.setStatus(id, text); },
                      [&board](const std::function<void()>& change) { return board.whileOpen(change); },
                      [this](const std::string& path) { return isPassedOver(path); },
                      [this](const std::string& path) { markPassedOver(path); }, stop};
  std::string path = parts_.material.pick(folder, request);
  if (path.empty()) return path;
  std::lock_guard lock(mutex_);
  if (!videosInProgress_.insert(path).second) {
    board.setStatus(id, "视频正由其他账号发布：" + std::string(platform::fileNamePart(path)));
    return {};
  }
  return path;
}

// A picked video is its turn's until the attempt ends.
class UploadScheduler::VideoClaim {
 public:
  VideoClaim(UploadScheduler& scheduler, std::string path) : scheduler_(scheduler), path_(std::move(path)) {}
  ~VideoClaim() {
    std::lock_guard lock(scheduler_.mutex_);
    scheduler_.videosInProgress_.erase(path_);
  }
  VideoClaim(const VideoClaim&) = delete;
  VideoClaim& operator=(const VideoClaim&) = delete;

 private:
  UploadScheduler& scheduler_;
  std::string path_;
};

// After a stop a browser on this machine stays as it is, for the operator to look at; closing the program
// closes it. A browser on a Grid is nobody's to look at and holds one of the Grid's slots: it goes.
// A browser left for a person to solve a verification stays open until the account's next turn, which
// takes it up.
void UploadScheduler::endTurn(AccountTurn& turn, bool forAPerson, std::stop_token stop) {
  bool remote = parts_.driver.browserIsRemote(turn.browserId());
  if (forAPerson && !remote && turn.page() > 0 && parts_.driver.isPageAlive(turn.page())) {
    memory().leaveBrowser(turn.cacheId(), {turn.browserId(), turn.page()});
    turn.forgetBrowser();
    return;
  }
  if (stop.stop_requested() && !remote) return;
  if (turn.page() > 0) (void)parts_.driver.closeBrowser(turn.page());
  turn.forgetBrowser();
}

void UploadScheduler::takeUpLeftBrowser(AccountTurn& turn) {
  std::optional<LeftBrowser> left = memory().takeLeftBrowser(turn.cacheId());
  if (left && parts_.driver.isPageAlive(left->page)) turn.useBrowser(left->browserId, left->page);
}

bool UploadScheduler::isPassedOver(const std::string& path) {
  std::lock_guard lock(mutex_);
  return passedOver_.count(path) > 0;
}

bool UploadScheduler::countRefusal(const std::string& path, const PublishOutcome& outcome) {
  if (!isTheVideosOwnFailure(outcome)) return false;
  std::lock_guard lock(mutex_);
  return ++refusals_[{path, outcome.reason}] == kRefusalsBeforePassingOver;
}

bool UploadScheduler::markPassedOver(const std::string& path) {
  std::lock_guard lock(mutex_);
  return passedOver_.insert(path).second;
}

void UploadScheduler::passOver(AccountTurn& turn, const std::string& path, std::string_view text,
                               std::string_view why) {
  if (!markPassedOver(path)) return;
  parts_.board.setStatus(turn.cacheId(), text, LineKind::Logged, why);
}

bool UploadScheduler::disposePublished(AccountTurn& turn, const std::string& path) {
  if (!parts_.board.whileOpen([&] { parts_.material.dispose(path); })) return false;
  if (platform::fileExists(path)) passOver(turn, path, undisposableStatusText(path));
  return true;
}

// A video that went out for the account before is never handed over again, and the attempt is used up.
// One the platform confirmed is disposed of as if just published; one whose publication was never
// confirmed stays where it is for the operator to decide.
bool UploadScheduler::skipEarlierPublication(AccountTurn& turn, const std::string& path,
                                             const EarlierPublication& earlier, AttemptReport& report,
                                             std::stop_token stop) {
  report.outcome =
      PublishOutcome::failure(FailureReason::AlreadyPublished, steps::kRepeatCheck, earlier.when);
  if (!noteFinished(turn, report)) return false;
  if (earlier.confirmed) {
    if (!parts_.board.setStatus(turn.cacheId(), repeatStatusText(earlier.when))) return false;
    if (!disposePublished(turn, path)) return false;
  } else {
    passOver(turn, path, kUnconfirmedStatus, earlier.when);
  }
  return pause(kAttemptPause, stop);
}

bool UploadScheduler::attempt(AccountTurn& turn, int& done, FailureReason& endedBy, std::stop_token stop) {
  if (halted()) return false;
  RunBoard& board = parts_.board;
  const std::string& id = turn.cacheId();
  std::string path = pickFor(turn, stop);
  if (stop.stop_requested()) return false;
  VideoClaim claim(*this, path);
  AttemptReport report{id, path, {}, board.cell(id, columns::kNickname), 0, stop};
  if (planMode_) report.planned = plannedTimeOf(id);
  if (path.empty() || !platform::fileExists(path)) {
    report.videoPath.clear();
    if (!noteFinished(turn, report)) return false;
    return pause(kAttemptPause, stop) && pause(kAttemptPause, stop);
  }
  if (parts_.repeats) {
    if (std::optional<EarlierPublication> earlier = parts_.repeats->publishedBefore(id, path, stop))
      return skipEarlierPublication(turn, path, *earlier, report, stop);
    if (stop.stop_requested()) return false;  // the check was cut short: it answered nothing
  }

  startElapsedTicker(turn, board, parts_.clock);
  board.setCell(id, columns::kPublishing, path);

  board.whileOpen([&] { parts_.material.prepareCover(path); });
  GiveUpCheck giveUp(turn, parts_.driver, stop);
  AttemptObserver* observer = parts_.observer;
  auto leaving = [observer, &report](int page) { observer->pageLeaving(report, page); };
  if (observer) giveUp.beforeClosing(leaving);
  Attempt work{turn, path, [&giveUp] { return giveUp(); }, stop};
  if (observer) {
    work.beforeSubmit = [observer, &report] { return observer->attemptSubmitting(report); };
    work.beforeLeavingPage = leaving;
  }
  if (waitOutForbiddenHours(turn, board, parts_.driver, parts_.clock, stop)) {
    // No video reaches a page before the journal has shown it can keep this attempt's records.
    std::string unwritten = observer ? observer->attemptStarting(report) : std::string();
    report.outcome = unwritten.empty() ? parts_.publisher.publish(work, board)
                                       : PublishOutcome::failure(FailureReason::RecordNotWritten,
                                                                 steps::kRecordStart, unwritten);
  } else {
    report.outcome = PublishOutcome::failure(FailureReason::Stopped, steps::kForbiddenHours);
  }
  turn.stopTicker();
  report.page = turn.page();
  report.passedOver = countRefusal(path, report.outcome);
  // The account's first attempt reads its nickname from the page: the record carries what it read.
  if (std::string nickname = board.cell(id, columns::kNickname); !nickname.empty())
    report.nickname = nickname;
  // Told also after a stop: a video the platform took must reach the record of publications.
  if (!noteFinished(turn, report)) return false;
  if (stop.stop_requested()) return false;

  if (report.outcome.published) {
    if (!afterPublished(turn, path, done, stop)) return false;
  } else {
    tellFailure(turn, path, report.outcome);
    if (report.passedOver) passOver(turn, path, refusedStatusText(reasonText(report.outcome.reason), path));
    if (!report.outcome.unconfirmed && endsTheTurn(report.outcome.reason)) endedBy = report.outcome.reason;
  }
  return pause(kAttemptPause, stop);
}

bool UploadScheduler::noteFinished(AccountTurn& turn, AttemptReport& report) {
  if (planMode_) notePlannedAttempt(report);
  std::string unwritten = parts_.observer ? parts_.observer->attemptFinished(report) : std::string();
  // The words of the record that stopped the attempt, not those of its end's record.
  if (report.outcome.reason == FailureReason::RecordNotWritten) unwritten = report.outcome.detail;
  return unwritten.empty() || haltForRecord(turn, report, unwritten);
}

// Without its records a later run could not tell what went out and would upload it again: the run
// stops, once, and the videos stay where they are.
bool UploadScheduler::haltForRecord(AccountTurn& turn, const AttemptReport& report, std::string_view why) {
  if (halted_.exchange(true)) return false;
  std::string text = recordNotWrittenText(why);
  parts_.board.setStatus(turn.cacheId(), text);
  if (parts_.tell && parts_.board.open()) parts_.tell(text);
  if (parts_.observer) parts_.observer->recordNotWritten(report, text);
  if (parts_.halt) parts_.halt();
  return false;
}

// A video the platform may have taken stays where it is and is never handed over again. A failure after
// which no attempt of the turn can succeed is the account's status (未登录, 需要人工验证, …).
void UploadScheduler::tellFailure(AccountTurn& turn, const std::string& path, const PublishOutcome& failed) {
  std::string why = std::string(reasonText(failed.reason)) +
                    (failed.step.empty() ? "" : " @ " + failed.step) +
                    (failed.detail.empty() ? "" : ": " + failed.detail);
  if (failed.unconfirmed) {
    passOver(turn, path, kUnconfirmedStatus, why);
    return;
  }
  std::string_view status = endsTheTurn(failed.reason) ? turnEndingStatus(failed.reason) : kFailedStatus;
  if (failed.reason == FailureReason::VerificationRequired && parts_.driver.browserIsRemote(turn.browserId()))
    status = kRemoteVerificationStatus;
  parts_.board.setStatus(turn.cacheId(), status, LineKind::Logged, why);
}

// The video interval with its countdown; the published video is disposed of first.
bool UploadScheduler::afterPublished(AccountTurn& turn, const std::string& path, int& done,
                                     std::stop_token stop) {
  RunBoard& board = parts_.board;
  const std::string& id = turn.cacheId();
  RunSettings settings = board.settings();
  long long interval = intervalSeconds(settings.videoInterval);
  long long total = RandomDraw::position(5, parts_.clock) + interval;
  // The text as typed, unless the number was beyond the longest interval.
  bool clamped = settings.videoInterval > interval;
  board.setStatus(id,
                  "延时" + (clamped ? std::to_string(interval) : settings.videoIntervalText) + "秒后继续");
  if (!disposePublished(turn, path)) return false;
  for (long long k = 1; k <= total; ++k) {
    std::string text = countdownText(total - k);
    if (!board.setStatus(id, text, LineKind::CounterTick)) return false;
    if (turn.page() > 0) (void)parts_.driver.showStatusText(turn.page(), text, stop);
    if (!pause(1s, stop)) return false;
  }
  // A video that stays in the folder keeps its message in view.
  board.setStatus(id, isPassedOver(path) ? undisposableStatusText(path) : "", LineKind::CounterTick);
  ++done;
  return board.setCell(id, columns::kPublishedToday, std::to_string(done));
}

}  // namespace vidrella::run
