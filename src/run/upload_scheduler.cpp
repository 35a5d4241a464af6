#include "run/upload_scheduler.h"

#include <filesystem>
#include <optional>

#include "common/file_util.h"
#include "common/random_draw.h"
#include "common/text.h"
#include "run/run_controls.h"
#include "run/turn_timing.h"

namespace vidrella::run {
namespace {

using namespace std::chrono_literals;
namespace ctl = controls;

constexpr auto kAttemptPause = 900ms;

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(files::toFsPath(path), ec);
}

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
  for (int position = 1; position <= n; ++position) {
    if (stop.stop_requested()) return false;
    if (board.number(ctl::kAccountPosition) > position) continue;
    if (!runTurn(position, stop)) return false;
  }
  return !stop.stop_requested();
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

// The previous turn's 今天已发 is emptied when the next turn begins; the first turn of a run empties the
// row the operator selected last.
void UploadScheduler::emptyPublishedToday() {
  RunBoard& board = parts_.board;
  if (!previousAccount_.empty()) {
    board.setCell(previousAccount_, columns::kPublishedToday, "");
  } else if (int selected = board.selectedRow(); selected >= 0) {
    board.setCellOfRow(selected, columns::kPublishedToday, "");
  }
}

bool UploadScheduler::runTurn(int position, std::stop_token stop) {
  RunBoard& board = parts_.board;
  emptyPublishedToday();
  std::vector<std::string> cells = board.rowCells(position - 1);
  if (cells.empty()) return !stop.stop_requested();  // the list became shorter meanwhile
  AccountTurn turn(cells[columns::kAccountId], position, giveUpSeconds_);
  previousAccount_ = turn.cacheId();
  int done = static_cast<int>(std::min<long long>(text::leadingNumber(cells[columns::kPublishedToday]), 1 << 30));
  for (int j = 1; j <= perTurn_ && perTurn_ - done >= 1; ++j) {
    if (!attempt(turn, done, stop)) return false;
  }
  endTurn(turn);
  if (!board.setControlText(ctl::kAccountPosition, std::to_string(position + 1), LineKind::CounterTick))
    return false;
  if (!pause(kAttemptPause, stop)) return false;
  if (board.checked(ctl::kAccountIntervalOn) &&
      !parts_.clock.wait(board.number(ctl::kAccountInterval), TimeUnit::Seconds, stop))
    return false;
  return !stop.stop_requested();
}

void UploadScheduler::endTurn(AccountTurn& turn) {
  if (turn.page() > 0) parts_.driver.closeBrowser(turn.page());
  turn.forgetBrowser();
}

bool UploadScheduler::attempt(AccountTurn& turn, int& done, std::stop_token stop) {
  RunBoard& board = parts_.board;
  const std::string& id = turn.cacheId();
  std::string folder = parts_.material.folderFor(board.cell(id, columns::kMaterialFolder));
  RowStatusWriter writeStatus = [&board, &id](std::string_view text) { board.setStatus(id, text); };
  std::string path = parts_.material.pick(folder, writeStatus, stop);
  if (stop.stop_requested()) return false;
  AttemptReport report{id, path, {}, board.cell(id, columns::kNickname), 0, stop};
  if (path.empty() || !fileExists(path)) {
    report.videoPath.clear();
    if (parts_.observer) parts_.observer->attemptFinished(report);
    return pause(kAttemptPause, stop) && pause(kAttemptPause, stop);
  }
  if (parts_.repeats) {
    if (std::optional<std::string> when = parts_.repeats->publishedBefore(id, path)) {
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
    board.setStatus(id, kFailedStatus, LineKind::Logged, why);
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
