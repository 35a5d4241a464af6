// The publishing plan's run: in place of rounds over the list, each account has a turn of one video at
// each of its times of the day, at most its daily cap, counted from the journal. Accounts whose times
// have come take their turns side by side up to the number of parallel turns, the earliest time first,
// list order among equal ones; between its times an account's browser is closed, as at every turn's end.

#include <algorithm>

#include "run/next_publication.h"
#include "run/parallel_round.h"
#include "run/run_controls.h"
#include "run/turn_timing.h"
#include "run/upload_scheduler.h"

namespace vidrella::run {
namespace {

using namespace std::chrono_literals;
namespace ctl = controls;

// The plan reads the list and its settings again at least this often while it waits for a time.
constexpr auto kLongestPlanWait = std::chrono::milliseconds(10min);
constexpr auto kPauseAfterPlannedTurn = 900ms;

std::string clockText(Clock::TimePoint at) {
  return formatLocalTime(at, "%H:%M:%S");
}

std::string dateOf(Clock::TimePoint at) {
  return formatLocalTime(at, "%Y-%m-%d");
}

// What an account's row says of its next time after a planned turn.
std::string nextTimeText(const PlanState& state) {
  if (state.full) return std::string(kDayFull);
  if (state.due) return "下次发布：现在";
  if (state.next) return "下次发布：" + clockText(state.next->at);
  return "今日计划已完成";
}

}  // namespace

std::string skippedTimeText(std::string_view nominal) {
  return "计划时间 " + std::string(nominal) + " 已过60分钟以上，跳过";
}

struct UploadScheduler::PlannedAccount {
  int position = 0;
  std::string cacheId;
  AccountDay plan;
};

bool UploadScheduler::forbiddenNow() const {
  RunSettings settings = parts_.board.settings();
  return settings.forbiddenHoursOn && isForbiddenHour(settings.forbiddenHours, parts_.clock.now());
}

void UploadScheduler::runPlan(std::stop_token stop) {
  planMode_ = true;
  perTurn_ = 1;
  RunBoard& board = parts_.board;
  std::string toldDay, lastCaption;
  std::set<std::string> served;  // accounts whose next time is told once the plan is read again
  bool held = false;
  auto caption = [&](const std::string& text) {
    board.setControlText(ctl::kListGroup, text,
                         text == lastCaption ? LineKind::CounterTick : LineKind::Logged);
    lastCaption = text;
  };
  while (!stop.stop_requested() && !halted()) {
    // Nothing starts in the forbidden hours; a time they held back counts late only from their end. The
    // times already too late as they begin are skipped then.
    if (forbiddenNow()) {
      if (!held) planOfTheDay(parts_.clock.now(), stop);
      held = true;
      caption(std::string(kForbiddenStatus));
      if (!pause(1min, stop)) break;
      continue;
    }
    Clock::TimePoint now = parts_.clock.now();
    if (held) forbiddenEnded_ = now;
    held = false;
    std::vector<PlannedAccount> accounts = planOfTheDay(now, stop);
    if (stop.stop_requested() || halted()) break;
    if (std::string date = dateOf(now); date != toldDay) {
      tellTheDaysPlan(accounts, date);
      toldDay = date;
    }
    std::vector<PlannedAccount> due;
    const PlannedAccount* next = nullptr;
    for (const PlannedAccount& account : accounts) {
      if (served.erase(account.cacheId) > 0)
        board.setStatus(account.cacheId, nextTimeText(account.plan.state));
      showNextPublication(account);
      std::optional<PlannedTime> upcoming = account.plan.state.upcoming();
      if (account.plan.state.due)
        due.push_back(account);
      else if (upcoming && (!next || upcoming->at < next->plan.state.upcoming()->at))
        next = &account;
    }
    if (!due.empty()) {
      for (const PlannedAccount& account : due) served.insert(account.cacheId);
      if (!runPlannedTurns(due, stop)) break;
      continue;
    }
    Clock::TimePoint until;
    if (next) {
      until = next->plan.state.upcoming()->at;
      caption("下次发布：" + clockText(until) + " 账号" + next->cacheId);
    } else {
      if (!board.settings().loop) break;  // the day's plan is done
      until = startOfNextDay(now);
      caption("今日计划已完成，明天继续");
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (!pause(std::clamp(wait, std::chrono::milliseconds(1), kLongestPlanWait), stop)) break;
  }
}

std::vector<UploadScheduler::PlannedAccount> UploadScheduler::planOfTheDay(Clock::TimePoint now,
                                                                           std::stop_token stop) {
  RunBoard& board = parts_.board;
  PlanTexts texts = board.settings().plan;
  std::string date = dateOf(now);
  std::vector<PlannedAccount> accounts;
  for (int position = 1; position <= board.rowCount(); ++position) {
    std::vector<std::string> cells = board.rowCells(position - 1);
    if (cells.empty()) break;
    const std::string& id = cells[columns::kAccountId];
    AccountPlanMembers own;
    std::string problem;
    if (parts_.accountPlan) own = parts_.accountPlan(id, problem);
    if (!problem.empty()) {
      if (toldProblems_.insert(id).second) board.setStatus(id, problem);
      continue;
    }
    std::string account = parts_.plan ? parts_.plan->accountOf(id) : id;
    PlanDay day;
    if (parts_.plan) {
      day = parts_.plan->dayOf(id, date);
    } else {
      std::lock_guard lock(mutex_);
      day = daysOfThisRun_[{id, date}];
    }
    PlannedAccount planned{position, id, accountDayOf(texts, own, account, day, now, forbiddenEnded_)};
    for (const PlannedTime& missed : planned.plan.state.missed)
      if (!skipMissedTime(id, position, missed, stop)) return {};
    accounts.push_back(std::move(planned));
  }
  std::stable_sort(accounts.begin(), accounts.end(), [](const PlannedAccount& a, const PlannedAccount& b) {
    if (a.plan.state.due && b.plan.state.due) return a.plan.state.due->at < b.plan.state.due->at;
    return a.plan.state.due.has_value() && !b.plan.state.due.has_value();
  });
  return accounts;
}

// A time too late to make up is recorded as skipped, so the report tells it and no later start makes
// it up either.
bool UploadScheduler::skipMissedTime(const std::string& cacheId, int position, const PlannedTime& time,
                                     std::stop_token stop) {
  AttemptReport report{cacheId, "", {}, parts_.board.cell(cacheId, columns::kNickname), 0, stop};
  report.planned = time.nominal;
  notePlannedAttempt(report);
  std::string unwritten = parts_.observer ? parts_.observer->timeSkipped(report) : std::string();
  parts_.board.setStatus(cacheId, skippedTimeText(time.nominal));
  if (unwritten.empty()) return true;
  AccountTurn turn(cacheId, position, giveUpSeconds_);
  return haltForRecord(turn, report, unwritten);
}

// The list's 下次发布 of the account, written only when it changes.
void UploadScheduler::showNextPublication(const PlannedAccount& account) {
  RunBoard& board = parts_.board;
  std::string folder = parts_.material.folderFor(board.cell(account.cacheId, columns::kMaterialFolder));
  std::string text = nextPublicationText(account.plan.state, parts_.material.hasVideo(folder));
  if (board.cell(account.cacheId, columns::kNextPublication) != text)
    board.setCell(account.cacheId, columns::kNextPublication, text);
}

void UploadScheduler::tellTheDaysPlan(const std::vector<PlannedAccount>& accounts, const std::string& date) {
  for (const PlannedAccount& account : accounts) {
    std::string times;
    for (const PlannedTime& time : account.plan.times)
      times += (times.empty() ? "" : " ") + clockText(time.at);
    parts_.board.setStatus(account.cacheId, date + " 发布计划：" + (times.empty() ? "无发布时间" : times) +
                                                "（每日上限" + std::to_string(account.plan.cap) + "）");
  }
}

bool UploadScheduler::runPlannedTurns(const std::vector<PlannedAccount>& due, std::stop_token stop) {
  ParallelRound round;
  {
    std::lock_guard lock(mutex_);
    plannedTimes_.clear();
    for (const PlannedAccount& account : due)
      plannedTimes_[account.cacheId] = account.plan.state.due->nominal;
  }
  for (const PlannedAccount& account : due) {
    round.positions.push_back(account.position);
    round.unfinished.insert(account.position);
  }
  bool goOn = runInSlots(
      round, [this](int, std::stop_token slotStop) { return pause(kPauseAfterPlannedTurn, slotStop); }, stop);
  return goOn && !halted();
}

std::string UploadScheduler::plannedTimeOf(const std::string& cacheId) {
  std::lock_guard lock(mutex_);
  auto it = plannedTimes_.find(cacheId);
  return it == plannedTimes_.end() ? std::string() : it->second;
}

// What this run did, for a plan without the journal's days.
void UploadScheduler::notePlannedAttempt(const AttemptReport& report) {
  if (report.planned.empty()) return;
  std::lock_guard lock(mutex_);
  PlanDay& day = daysOfThisRun_[{report.cacheId, dateOf(parts_.clock.now())}];
  if (report.outcome.published || report.outcome.unconfirmed) ++day.published;
  if (report.outcome.reason != FailureReason::Stopped) day.served.insert(report.planned);
}

}  // namespace vidrella::run
