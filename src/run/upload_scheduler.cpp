#include "run/upload_scheduler.h"

#include <filesystem>
#include <optional>

#include "common/file_util.h"
#include "common/random_draw.h"
#include "common/text.h"
#include "platform/file_ops.h"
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

void UploadScheduler::run(std::stop_token stop) {
  while (runRound(stop)) {
    if (!parts_.board.checked(ctl::kLoop)) return;
    if (!waitBetweenRounds(stop)) return;
  }
}

bool UploadScheduler::pause(std::chrono::milliseconds duration, std::stop_token stop) {
  return parts_.clock.waitFor(duration, stop) && !stop.stop_requested();
}

bool UploadScheduler::runRound(std::stop_token stop) {
  RunBoard& board = parts_.board;
  int n = board.rowCount();
  board.setControlText(ctl::kListGroup, "账号列表（右键点击操作）当前有账号：" + std::to_string(n) + "个");
  perTurn_ = board.checked(ctl::kSwitchAccounts)
                 ? static_cast<int>(std::min<long long>(board.number(ctl::kVideosPerAccount), 1 << 30))
                 : 1;
  board.setControlText(ctl::kControlGroup, "当前设置，每个账号发布" + std::to_string(perTurn_) + "个视频后切换");
  if (board.number(ctl::kAccountPosition) > n) board.setControlText(ctl::kAccountPosition, "1", LineKind::CounterTick);
  bool goOn = parallelTurns_ > 1 ? runTurnsInParallel(n, stop) : runTurnsInOrder(n, stop);
  return goOn && !stop.stop_requested();
}

bool UploadScheduler::runTurnsInOrder(int n, std::stop_token stop) {
  RunBoard& board = parts_.board;
  Slot& slot = slots_.front();
  for (int position = 1; position <= n; ++position) {
    if (stop.stop_requested()) return false;
    if (board.number(ctl::kAccountPosition) > position) continue;
    if (!runTurn(position, slot, stop)) return false;
    if (!board.setControlText(ctl::kAccountPosition, std::to_string(position + 1), LineKind::CounterTick))
      return false;
    if (!waitAfterTurn(stop)) return false;
  }
  return true;
}

bool UploadScheduler::waitBetweenRounds(std::stop_token stop) {
  long long seconds = parts_.board.number(ctl::kLoopInterval);
  for (long long k = 1; k <= seconds; ++k) {
    parts_.board.setControlText(ctl::kListGroup,
                                "本轮结束，等待" + std::to_string(seconds - k) + "秒继续下一轮",
                                k == 1 ? LineKind::Logged : LineKind::CounterTick);
    if (!pause(1s, stop)) return false;
  }
  return !stop.stop_requested();
}

bool UploadScheduler::waitAfterTurn(std::stop_token stop) {
  RunBoard& board = parts_.board;
  if (!pause(kAttemptPause, stop)) return false;
  if (board.checked(ctl::kAccountIntervalOn) &&
      !parts_.clock.wait(board.number(ctl::kAccountInterval), TimeUnit::Seconds, stop))
    return false;
  return !stop.stop_requested();
}

// A turn empties the 今天已发 of the turn before it; the first turn of a run empties the row the operator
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
  if (int selected = board.selectedRow(); selected >= 0) board.setCellOfRow(selected, columns::kPublishedToday, "");
}

bool UploadScheduler::runTurn(int position, Slot& slot, std::stop_token stop) {
  RunBoard& board = parts_.board;
  emptyPublishedToday(slot);
  std::vector<std::string> cells = board.rowCells(position - 1);
  if (cells.empty()) return !stop.stop_requested();  // the list became shorter meanwhile
  AccountTurn turn(cells[columns::kAccountId], position, giveUpSeconds_);
  turn.setAlongsideOthers(parallelTurns_ > 1);
  slot.previousAccount = turn.cacheId();
  int done = static_cast<int>(std::min<long long>(text::leadingNumber(cells[columns::kPublishedToday]), 1 << 30));
  turnStarted(turn);
  bool goOn = true;
  for (int j = 1; goOn && j <= perTurn_ && perTurn_ - done >= 1; ++j) {
    goOn = attempt(turn, done, stop);
    std::lock_guard lock(mutex_);
    runningTurns_[&turn] = true;
  }
  endTurn(turn);
  turnEnded(turn);
  return goOn && !stop.stop_requested();
}

void UploadScheduler::turnStarted(AccountTurn& turn) {
  std::lock_guard lock(mutex_);
  runningTurns_[&turn] = false;
}

void UploadScheduler::turnEnded(AccountTurn& turn) {
  std::lock_guard lock(mutex_);
  runningTurns_.erase(&turn);
}

// The next video of the account's folder. Accounts without a folder of their own share the default
// one, so a video another turn is publishing right now is not handed out twice.
std::string UploadScheduler::pickFor(AccountTurn& turn, std::stop_token stop) {
  RunBoard& board = parts_.board;
  const std::string& id = turn.cacheId();
  std::string folder = parts_.material.folderFor(board.cell(id, columns::kMaterialFolder));
  RowStatusWriter writeStatus = [&board, &id](std::string_view text) { board.setStatus(id, text); };
  std::string path = parts_.material.pick(folder, writeStatus, stop);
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

void UploadScheduler::endTurn(AccountTurn& turn) {
  if (turn.page() > 0) parts_.driver.closeBrowser(turn.page());
  turn.forgetBrowser();
}

bool UploadScheduler::attempt(AccountTurn& turn, int& done, std::stop_token stop) {
  RunBoard& board = parts_.board;
  const std::string& id = turn.cacheId();
  std::string path = pickFor(turn, stop);
  if (stop.stop_requested()) return false;
  VideoClaim claim(*this, path);
  AttemptReport report{id, path, {}, board.cell(id, columns::kNickname), 0, stop};
  if (path.empty() || !platform::fileExists(path)) {
    report.videoPath.clear();
    if (parts_.observer) parts_.observer->attemptFinished(report);
    return pause(kAttemptPause, stop) && pause(kAttemptPause, stop);
  }
  if (parts_.repeats) {
    if (std::optional<EarlierPublication> earlier = parts_.repeats->publishedBefore(id, path)) {
      const std::string* when = &earlier->when;
      // Never handed over again: disposed of as if just published, and the attempt is used up.
      report.outcome = PublishOutcome::failure(FailureReason::AlreadyPublished, "repeatCheck", *when);
      if (parts_.observer) parts_.observer->attemptFinished(report);
      if (!board.setStatus(id, repeatStatusText(*when))) return false;
      if (!board.whileOpen([&] { parts_.material.dispose(path); })) return false;
      return pause(kAttemptPause, stop);
    }
  }

  JsonDocument& record = turn.workRecord();
  record.setInt(work_record::kRow, board.rowOf(id));
  record.setText(work_record::kVideoPath, path);
  record.setText(work_record::kCacheId, id);
  record.setInt(work_record::kTickerHandle, startElapsedTicker(turn, board, parts_.clock));
  board.setCell(id, columns::kPublishing, path);

  board.whileOpen([&] { parts_.material.prepareCover(path); });
  GiveUpCheck giveUp(turn, parts_.driver, stop);
  AttemptObserver* observer = parts_.observer;
  auto leaving = [observer, &report](int page) { observer->pageLeaving(report, page); };
  if (observer) giveUp.beforeClosing(leaving);
  Attempt work{turn, path, [&giveUp] { return giveUp(); }, stop};
  if (observer) {
    work.beforeSubmit = [observer, &report] { observer->attemptSubmitting(report); };
    work.beforeLeavingPage = leaving;
  }
  if (waitOutForbiddenHours(turn, board, parts_.driver, parts_.clock, stop)) {
    report.outcome = parts_.publisher.publish(work, board);
  } else {
    report.outcome = PublishOutcome::failure(FailureReason::Stopped, "forbidden hours");
  }
  turn.stopTicker();
  report.page = turn.page();
  // Told also after a stop: a video the platform took must reach the record of publications.
  if (observer) observer->attemptFinished(report);
  if (stop.stop_requested()) return false;

  if (report.outcome.published) {
    if (!afterPublished(turn, path, done, stop)) return false;
  } else {
    const PublishOutcome& failed = report.outcome;
    std::string why = std::string(reasonText(failed.reason)) + (failed.step.empty() ? "" : " @ " + failed.step) +
                      (failed.detail.empty() ? "" : ": " + failed.detail);
    board.setStatus(id, failed.unconfirmed ? kUnconfirmedStatus : kFailedStatus, LineKind::Logged, why);
  }
  return pause(kAttemptPause, stop);
}

// The video interval with its countdown; the published video is disposed of first.
bool UploadScheduler::afterPublished(AccountTurn& turn, const std::string& path, int& done,
                                     std::stop_token stop) {
  RunBoard& board = parts_.board;
  const std::string& id = turn.cacheId();
  long long total = RandomDraw::position(5, parts_.clock) + board.number(ctl::kVideoInterval);
  board.setStatus(id, "延时" + board.text(ctl::kVideoInterval) + "秒后继续");
  if (!board.whileOpen([&] { parts_.material.dispose(path); })) return false;
  for (long long k = 1; k <= total; ++k) {
    std::string text = countdownText(total - k);
    if (!board.setStatus(id, text, LineKind::CounterTick)) return false;
    if (turn.page() > 0) parts_.driver.showStatusText(turn.page(), text, stop);
    if (!pause(1s, stop)) return false;
  }
  board.setStatus(id, "", LineKind::CounterTick);
  ++done;
  return board.setCell(id, columns::kPublishedToday, std::to_string(done));
}

}  // namespace vidrella::run
