/*
 * Passes a run's reads and writes on to the window's form and can shut the writes off for good.
 * Each setter holds gate_ across both the test of open_ and the write, so once close() has
 * returned no setter can still change a cell or caption. Reads skip the gate and go on working
 * after close().
 */
#include "run/run_board.h"

#include "run/run_controls.h"

namespace vidrella::run {

RunBoard::RunBoard(form::FormModel& form, RunLog* log) : form_(form), log_(log) {}

std::string RunBoard::cell(std::string_view cacheId, int column) const {
  return form_.cellOfRow(columns::kAccountId, cacheId, column).value_or("");
}

bool RunBoard::setControlText(std::string_view control, std::string_view text, LineKind kind) {
  std::lock_guard lock(gate_);
  if (!open_) return false;
  form_.setText(control, text);
  if (log_ && kind == LineKind::Logged) log_->line("", text);
  return true;
}

bool RunBoard::setCell(std::string_view cacheId, int column, std::string_view text) {
  std::lock_guard lock(gate_);
  if (!open_) return false;
  form_.setCellOfRow(columns::kAccountId, cacheId, column, text);
  return true;
}

bool RunBoard::setStatus(std::string_view cacheId, std::string_view text, LineKind kind,
                         std::string_view why) {
  std::lock_guard lock(gate_);
  if (!open_) return false;
  form_.setCellOfRow(columns::kAccountId, cacheId, columns::kStatus, text);
  // An empty text clears the cell without a log line. Text "失败" with why "超时" is logged as
  // "失败（超时）".
  if (log_ && kind == LineKind::Logged && !text.empty())
    log_->line(cacheId, why.empty() ? std::string(text) : std::string(text) + "（" + std::string(why) + "）");
  return true;
}

bool RunBoard::setCellOfRow(int row, int column, std::string_view text) {
  std::lock_guard lock(gate_);
  if (!open_) return false;
  form_.setCell(row, column, text);
  return true;
}

// open() releases gate_ before action starts; held throughout, it would make close() and other
// threads' writes wait for action.
bool RunBoard::whileOpen(const std::function<void()>& action) {
  if (!open()) return false;
  action();
  return true;
}

void RunBoard::close() {
  std::lock_guard lock(gate_);
  open_ = false;
}

bool RunBoard::open() const {
  std::lock_guard lock(gate_);
  return open_;
}

}  // namespace vidrella::run
