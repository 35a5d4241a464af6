#pragma once
// The window as one run sees it: the settings it reads, the account cells and captions it writes, and
// the gate that ends its writes. Account cells are addressed by the account's id, never by a row
// number, so a reload or a move of the list cannot send one account's text to another account's row.
// Once the run is stopped (close), nothing more is written. Close waits for a cell write in progress
// (a moment), never for a disposal or a cover copy, which may take minutes on a slow drive.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "form/form_model.h"
#include "run/run_settings.h"

namespace vidrella::run {

// Whether a text is worth a line of the run's log: counters that change every second are logged only
// when they start.
enum class LineKind { Logged, CounterTick };

// Where the run's lines go besides the window (the headless run prints them). `cacheId` is "" for the
// texts of the whole run (round captions).
class RunLog {
 public:
  virtual ~RunLog() = default;
  virtual void line(std::string_view cacheId, std::string_view text) = 0;
};

class RunBoard {
 public:
  RunBoard(form::FormModel& form, RunLog* log);
  RunBoard(const RunBoard&) = delete;
  RunBoard& operator=(const RunBoard&) = delete;

  // The run's settings, read when asked.
  RunSettings settings() const { return runSettingsOf(form_); }
  int rowCount() const { return form_.rowCount(); }
  std::vector<std::string> rowCells(int row) const { return form_.rowCells(row); }
  int selectedRow() const { return form_.selectedRow(); }
  std::string cell(std::string_view cacheId, int column) const;

  // Writes, dropped once the run is stopped. false when dropped.
  bool setControlText(std::string_view control, std::string_view text, LineKind kind = LineKind::Logged);
  bool setCell(std::string_view cacheId, int column, std::string_view text);
  // `why` goes into the log line only (a failure's reason), never into the cell.
  bool setStatus(std::string_view cacheId, std::string_view text, LineKind kind = LineKind::Logged,
                 std::string_view why = {});
  bool setCellOfRow(int row, int column, std::string_view text);
  // Starts `action` (a disposal, a cover copy) only while the run is on; once started it runs to its
  // end, also when the run is stopped meanwhile. false when the run was already stopped.
  bool whileOpen(const std::function<void()>& action);

  // Stops every later write; returns once a cell write in progress has finished, without waiting for
  // an action of whileOpen.
  void close();
  bool open() const;

 private:
  form::FormModel& form_;
  RunLog* log_;
  // Held for cell and caption writes only. Recursive: an observer of the window may stop the run from
  // inside a write.
  mutable std::recursive_mutex gate_;
  bool open_ = true;
};

}  // namespace vidrella::run
