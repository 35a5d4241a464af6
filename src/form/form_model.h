#pragma once
// The current state of every control of the main window. Any thread may read and write it; every
// change is announced to the observers (the Qt window follows the model through one of them). The
// observers run on the writing thread after the model's lock is released, so an observer may read the
// model again.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form/window_design.h"

namespace vidrella::form {

struct ComboItem {
  std::string text;
  std::int64_t value = 0;
  bool operator==(const ComboItem&) const = default;
};

struct Change {
  enum class What {
    Text,  // caption, edit text, label text, combo edit text
    Checked,
    Enabled,
    Visible,
    ComboItems,
    ComboSelection,
    Cell,  // one cell of the account list
    Rows,  // rows added, removed or reordered
    SelectedRow,
    StatusText,  // one part of the status bar (row = part index)
  };
  What what;
  std::string control;
  int row = -1;
  int column = -1;
};

// Texts that change all day (a row's status, its elapsed counter) are written into the room their
// string already has, so they stay where they are rather than leaving a new small block on the heap's
// pages at every change.
class FormModel {
 public:
  using Observer = std::function<void(const Change&)>;
  static constexpr int kListColumns = 21;

  explicit FormModel(const std::vector<ControlSpec>& design = windowDesign());
  FormModel(const FormModel&) = delete;
  FormModel& operator=(const FormModel&) = delete;

  const std::vector<ControlSpec>& design() const { return design_; }
  const ControlSpec* controlSpec(std::string_view name) const;
  bool has(std::string_view name) const { return controlSpec(name) != nullptr; }
  // Names of all controls of a kind, in control order.
  std::vector<std::string> namesOfKind(ControlKind kind) const;

  // Caption, edit text, label or button text, combo edit text; "" for an unknown control.
  std::string text(std::string_view name) const;
  void setText(std::string_view name, std::string_view value);

  // Check boxes and radio buttons. Checking a radio button unchecks the others of its group (the radio
  // buttons with the same parent).
  bool checked(std::string_view name) const;
  void setChecked(std::string_view name, bool checked);

  bool enabled(std::string_view name) const;
  void setEnabled(std::string_view name, bool enabled);
  bool visible(std::string_view name) const;
  void setVisible(std::string_view name, bool visible);

  std::vector<ComboItem> comboItems(std::string_view name) const;
  // Replaces the items; the selection becomes -1 and the edit text empty.
  void setComboItems(std::string_view name, std::vector<ComboItem> items);
  // -1 for no selection.
  int comboSelection(std::string_view name) const;
  // Selects item `index` (-1 clears) and sets the edit text to its text.
  void setComboSelection(std::string_view name, int index);

  // The account list: rows of kListColumns cells.
  int rowCount() const;
  int addRow();  // an empty row at the bottom; gives its index
  void removeRow(int row);
  void clearRows();
  // Replaces every row in one step (a row shorter or longer than kListColumns is cut or padded); the
  // selection is cleared.
  void replaceRows(std::vector<std::vector<std::string>> rows);
  void moveRow(int from, int to);
  std::string cell(int row, int column) const;  // "" outside the list
  void setCell(int row, int column, std::string_view value);
  std::vector<std::string> rowCells(int row) const;
  // Rows found by the text of one of their cells (the account id names an account's row whatever its
  // position): the first row whose `keyColumn` holds `key`, -1 when none does.
  int findRow(int keyColumn, std::string_view key) const;
  // Reads or writes a cell of the row found by `key`, in one step, so a reload or a move in between
  // can never send the text to another row. Writing gives false, reading nullopt, when no row has it.
  bool setCellOfRow(int keyColumn, std::string_view key, int column, std::string_view value);
  std::optional<std::string> cellOfRow(int keyColumn, std::string_view key, int column) const;
  // The row selected in the list view, -1 for none.
  int selectedRow() const;
  void setSelectedRow(int row);

  std::string statusText(int part) const;
  void setStatusText(int part, std::string_view value);

  int subscribe(Observer observer);
  void unsubscribe(int id);

 private:
  struct State {
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::vector<ComboItem> items;
    int selection = -1;
  };

  State* state(std::string_view name);
  const State* state(std::string_view name) const;
  void notify(const std::vector<Change>& changes);
  bool flag(std::string_view name, bool State::*member) const;
  void setFlag(std::string_view name, bool State::*member, bool value, Change::What what);

  std::vector<ControlSpec> design_;
  std::map<std::string, std::size_t, std::less<>> index_;

  mutable std::mutex mutex_;
  std::vector<State> states_;
  std::vector<std::vector<std::string>> rows_;
  int selectedRow_ = -1;
  std::vector<std::string> statusTexts_;

  std::mutex observerMutex_;
  std::map<int, Observer> observers_;
  int nextObserverId_ = 1;
};

}  // namespace vidrella::form
