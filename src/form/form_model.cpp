/*
 * Holds the live state of a form (control texts, flags, combo lists, account rows, status bar
 * texts) apart from any widget, and tells observers what changed. Getters copy values out under
 * mutex_. Setters change the state under mutex_, release it and then call notify(), so an observer
 * can read or write the model again without deadlock. Observers have a mutex of their own and run
 * on the thread that made the change. Most setters stay silent when the value is already the one
 * asked for, which also stops two-way bindings from echoing forever.
 */
#include "form/form_model.h"

#include <algorithm>

namespace vidrella::form {

FormModel::FormModel(const std::vector<ControlSpec>& design) : design_(design) {
  // states_ runs parallel to design_: index i means the same control in both, and index_ maps a
  // name to that i.
  states_.resize(design_.size());
  for (std::size_t i = 0; i < design_.size(); ++i) {
    const ControlSpec& s = design_[i];
    index_.emplace(s.name, i);
    states_[i].text = s.designText;
    states_[i].checked = s.designChecked;
    states_[i].enabled = s.enabled;
    states_[i].visible = s.visible;
    // Sized for the status bar with the most parts: bars of 3 and 2 parts leave 3 texts. Without a
    // status bar the list gains no entries here, and indexes beyond it are ignored later.
    if (s.kind == ControlKind::StatusBar)
      statusTexts_.resize(std::max<std::size_t>(statusTexts_.size(), s.statusPartWidths.size()));
  }
}

// Takes no lock, as it reads only the design and the name index, which the constructor alone
// fills. setChecked() relies on this when calling it with mutex_ held.
const ControlSpec* FormModel::controlSpec(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &design_[it->second];
}

std::vector<std::string> FormModel::namesOfKind(ControlKind kind) const {
  std::vector<std::string> names;
  for (const auto& s : design_)
    if (s.kind == kind) names.push_back(s.name);
  return names;
}

// Returns a pointer into states_, or null for an unknown name. The caller must hold mutex_ for as
// long as it uses the pointer.
FormModel::State* FormModel::state(std::string_view name) {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &states_[it->second];
}

const FormModel::State* FormModel::state(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &states_[it->second];
}

// Must be called without mutex_ held. Working on a copy of the observer list lets an observer
// subscribe or unsubscribe during a call; one removed meanwhile may still receive the changes of
// the round in progress.
void FormModel::notify(const std::vector<Change>& changes) {
  if (changes.empty()) return;
  std::vector<Observer> observers;
  {
    std::lock_guard lock(observerMutex_);
    for (auto& [id, observer] : observers_) observers.push_back(observer);
  }
  for (const auto& change : changes)
    for (auto& observer : observers) observer(change);
}

std::string FormModel::text(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const State* s = state(name);
  return s ? s->text : std::string();
}

void FormModel::setText(std::string_view name, std::string_view value) {
  {
    std::lock_guard lock(mutex_);
    State* s = state(name);
    if (!s || s->text == value) return;
    s->text.assign(value);
  }
  notify({{Change::What::Text, std::string(name)}});
}

// The member pointer picks which bool of State to read, so checked, enabled and visible share one
// locked lookup. An unknown name reads as false.
bool FormModel::flag(std::string_view name, bool State::*member) const {
  std::lock_guard lock(mutex_);
  const State* s = state(name);
  return s && s->*member;
}

void FormModel::setFlag(std::string_view name, bool State::*member, bool value, Change::What what) {
  {
    std::lock_guard lock(mutex_);
    State* s = state(name);
    if (!s || s->*member == value) return;
    s->*member = value;
  }
  notify({{what, std::string(name)}});
}

bool FormModel::checked(std::string_view name) const {
  return flag(name, &State::checked);
}
bool FormModel::enabled(std::string_view name) const {
  return flag(name, &State::enabled);
}
void FormModel::setEnabled(std::string_view name, bool enabled) {
  setFlag(name, &State::enabled, enabled, Change::What::Enabled);
}
bool FormModel::visible(std::string_view name) const {
  return flag(name, &State::visible);
}
void FormModel::setVisible(std::string_view name, bool visible) {
  setFlag(name, &State::visible, visible, Change::What::Visible);
}

// Checking a radio button unchecks its siblings, the radio buttons with the same parent. All flags
// change under one lock and are reported afterwards, so by the first notification the group is
// already consistent.
void FormModel::setChecked(std::string_view name, bool checked) {
  std::vector<Change> changes;
  {
    std::lock_guard lock(mutex_);
    const ControlSpec* sp = controlSpec(name);
    if (!sp) return;
    State* s = state(name);
    if (s->checked != checked) {
      s->checked = checked;
      changes.push_back({Change::What::Checked, sp->name});
    }
    // Runs even if the button was checked already, so siblings still marked are cleared.
    // Unchecking a radio button leaves the others alone.
    if (checked && sp->kind == ControlKind::RadioButton) {
      for (std::size_t i = 0; i < design_.size(); ++i) {
        const ControlSpec& other = design_[i];
        if (other.kind == ControlKind::RadioButton && other.parent == sp->parent && other.name != sp->name &&
            states_[i].checked) {
          states_[i].checked = false;
          changes.push_back({Change::What::Checked, other.name});
        }
      }
    }
  }
  notify(changes);
}

std::vector<ComboItem> FormModel::comboItems(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const State* s = state(name);
  return s ? s->items : std::vector<ComboItem>{};
}

// New items make the old index meaningless, so selection and text are reset too. Observers get a
// single ComboItems change for all three and must reread them.
void FormModel::setComboItems(std::string_view name, std::vector<ComboItem> items) {
  {
    std::lock_guard lock(mutex_);
    State* s = state(name);
    if (!s) return;
    s->items = std::move(items);
    s->selection = -1;
    s->text.clear();
  }
  notify({{Change::What::ComboItems, std::string(name)}});
}

int FormModel::comboSelection(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const State* s = state(name);
  return s ? s->selection : -1;
}

void FormModel::setComboSelection(std::string_view name, int index) {
  {
    std::lock_guard lock(mutex_);
    State* s = state(name);
    if (!s) return;
    // Any index outside the list means no selection: with 3 items, both 3 and -5 become -1, and
    // the text is emptied.
    if (index < 0 || index >= static_cast<int>(s->items.size())) index = -1;
    if (s->selection == index) return;
    s->selection = index;
    s->text = index < 0 ? std::string() : s->items[static_cast<std::size_t>(index)].text;
  }
  notify({{Change::What::ComboSelection, std::string(name)}});
}

int FormModel::rowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

int FormModel::addRow() {
  int row;
  {
    std::lock_guard lock(mutex_);
    // Creates a row of kListColumns empty strings. Every row has this width, which is why the cell
    // methods check the column against the constant and not against the row.
    rows_.emplace_back(kListColumns);
    row = static_cast<int>(rows_.size()) - 1;
  }
  notify({{Change::What::Rows, std::string(kAccountList), row}});
  return row;
}

void FormModel::removeRow(int row) {
  {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_.erase(rows_.begin() + row);
    // Keeps the selection on the same row: with row 4 selected, removing row 2 makes it 3,
    // removing row 4 clears it and removing row 6 changes nothing.
    if (selectedRow_ == row)
      selectedRow_ = -1;
    else if (selectedRow_ > row)
      --selectedRow_;
  }
  notify({{Change::What::Rows, std::string(kAccountList), row}});
}

void FormModel::clearRows() {
  {
    std::lock_guard lock(mutex_);
    rows_.clear();
    selectedRow_ = -1;
  }
  notify({{Change::What::Rows, std::string(kAccountList)}});
}

void FormModel::replaceRows(std::vector<std::vector<std::string>> rows) {
  // Short rows are padded with empty cells and long ones cut, to keep the fixed width the cell
  // methods depend on.
  for (auto& row : rows) row.resize(kListColumns);
  {
    std::lock_guard lock(mutex_);
    rows_ = std::move(rows);
    selectedRow_ = -1;
  }
  notify({{Change::What::Rows, std::string(kAccountList)}});
}

void FormModel::moveRow(int from, int to) {
  {
    std::lock_guard lock(mutex_);
    int n = static_cast<int>(rows_.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    auto moved = std::move(rows_[static_cast<std::size_t>(from)]);
    // `to` is the row's final index, counted after the removal: moving 0 to 2 in A B C D gives B C
    // D, then B C A D.
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moved));
    selectedRow_ = -1;
  }
  notify({{Change::What::Rows, std::string(kAccountList)}});
}

std::string FormModel::cell(int row, int column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= kListColumns) return {};
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void FormModel::setCell(int row, int column, std::string_view value) {
  {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= kListColumns) return;
    auto& cell = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    if (cell == value) return;
    cell.assign(value);
  }
  notify({{Change::What::Cell, std::string(kAccountList), row, column}});
}

namespace {
// Returns the first row whose key cell matches, or -1 for no match or a column out of range. The
// caller holds the lock on the rows.
int rowWith(const std::vector<std::vector<std::string>>& rows, int keyColumn, std::string_view key) {
  if (keyColumn < 0 || keyColumn >= FormModel::kListColumns) return -1;
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (rows[row][static_cast<std::size_t>(keyColumn)] == key) return static_cast<int>(row);
  return -1;
}
}  // namespace

// The index can go stale as soon as the lock is released, if another thread adds or removes rows.
// To act on a keyed row, use setCellOfRow() or cellOfRow().
int FormModel::findRow(int keyColumn, std::string_view key) const {
  std::lock_guard lock(mutex_);
  return rowWith(rows_, keyColumn, key);
}

// Finds the row and writes the cell under one lock, so the value cannot land in a row that has
// moved meanwhile. True means the cell now holds the value, even if nothing had to change.
bool FormModel::setCellOfRow(int keyColumn, std::string_view key, int column, std::string_view value) {
  int row = -1;
  {
    std::lock_guard lock(mutex_);
    row = rowWith(rows_, keyColumn, key);
    if (row < 0 || column < 0 || column >= kListColumns) return false;
    auto& cell = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    if (cell == value) return true;
    cell.assign(value);
  }
  notify({{Change::What::Cell, std::string(kAccountList), row, column}});
  return true;
}

// nullopt means no such row or column, which cell() cannot tell apart from an empty cell.
std::optional<std::string> FormModel::cellOfRow(int keyColumn, std::string_view key, int column) const {
  std::lock_guard lock(mutex_);
  int row = rowWith(rows_, keyColumn, key);
  if (row < 0 || column < 0 || column >= kListColumns) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

std::vector<std::string> FormModel::rowCells(int row) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return rows_[static_cast<std::size_t>(row)];
}

int FormModel::selectedRow() const {
  std::lock_guard lock(mutex_);
  return selectedRow_;
}

void FormModel::setSelectedRow(int row) {
  {
    std::lock_guard lock(mutex_);
    // An index past the end clears the selection: with 3 rows, 3 becomes -1, and observers are
    // told -1.
    if (row < -1 || row >= static_cast<int>(rows_.size())) row = -1;
    if (selectedRow_ == row) return;
    selectedRow_ = row;
  }
  notify({{Change::What::SelectedRow, std::string(kAccountList), row}});
}

std::string FormModel::statusText(int part) const {
  std::lock_guard lock(mutex_);
  if (part < 0 || part >= static_cast<int>(statusTexts_.size())) return {};
  return statusTexts_[static_cast<std::size_t>(part)];
}

// Unlike setText(), this notifies even when the text is the same. The part number takes the place
// of the row in the change.
void FormModel::setStatusText(int part, std::string_view value) {
  {
    std::lock_guard lock(mutex_);
    if (part < 0 || part >= static_cast<int>(statusTexts_.size())) return;
    statusTexts_[static_cast<std::size_t>(part)].assign(value);
  }
  notify({{Change::What::StatusText, std::string(kStatusBar), part}});
}

int FormModel::subscribe(Observer observer) {
  std::lock_guard lock(observerMutex_);
  // Ids only count up, so a late unsubscribe() with an old id cannot remove a newer observer.
  int id = nextObserverId_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void FormModel::unsubscribe(int id) {
  std::lock_guard lock(observerMutex_);
  observers_.erase(id);
}

}  // namespace vidrella::form
