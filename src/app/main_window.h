#pragma once
// The main window, drawn from the window model's design table: every control at its designed place,
// with the model's current text and states. It follows the model through an observer (changes may come
// from any thread and are applied on the UI thread) and writes what the operator types or clicks back
// into the model before telling the Application.
//
// The window opens at its design size with every control at its design place and cannot be made
// smaller. When the operator enlarges it, the account list (with its group box, and the controls below
// the list moving down) and the status bar take the room; everything else keeps its place. The widths
// the operator drags the list's columns to are kept in the settings file.

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_ui.h"
#include "app/ui_dispatcher.h"
#include "form/form_model.h"

class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QTimer;
class QTreeWidget;

namespace vidrella::app {

class Application;

class MainWindow : public QWidget, public ShellUi {
 public:
  explicit MainWindow(Application& app);
  ~MainWindow() override;

  // The widget drawn for a control (a tab page's page widget), nullptr for none (the timer).
  QWidget* widgetFor(std::string_view name) const;
  QMenu* accountMenu() const { return accountMenu_; }
  QTreeWidget* accountList() const { return accountList_; }
  QStatusBar* statusBar() const { return statusBar_; }
  QLabel* statusPart(int part) const;
  QSize designSize() const { return designSize_; }

  // ShellUi
  void showMessage(const std::string& text) override;
  void hideWindow() override;
  std::optional<std::string> chooseFolder(const std::string& title, const std::string& startFolder) override;
  void openLocation(const std::string& pathOrUrl) override;
  std::optional<std::pair<int, int>> screenSize() const override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Bridge;
  // A control that follows the window's growth beyond the design size.
  struct GrowingControl {
    QWidget* widget;
    QRect design;
    bool widens = false;
    bool lengthens = false;
    bool movesDown = false;
  };

  void build();
  QWidget* create(const form::ControlSpec& controlSpec, QWidget* parent);
  QWidget* createTabControl(const form::ControlSpec& controlSpec, QWidget* parent);
  QWidget* createTabPage(const form::ControlSpec& controlSpec, QWidget* tabControl);
  QWidget* createList(const form::ControlSpec& controlSpec, QWidget* parent);
  QWidget* createStatusBar(const form::ControlSpec& controlSpec, QWidget* parent);
  void createMenu(const form::ControlSpec& controlSpec);
  void connectOperator(const form::ControlSpec& controlSpec, QWidget* widget);
  void connectPasswordBox(QLineEdit& line, const std::string& name);
  void collectGrowingControls();
  void layoutControls(const QSize& windowSize);

  std::string settingsFile() const;
  void restoreColumnWidths();
  void saveColumnWidths();
  void savePendingColumnWidths();

  void apply(const form::Change& change);
  void applyText(const form::ControlSpec& controlSpec, QWidget* widget);
  void applyCombo(const std::string& name);
  void rebuildRows();
  void applyCell(int row, int column);
  void applySelectedRow();
  void showAccountMenu(const QPoint& position);

  Application& app_;
  form::FormModel& model_;
  std::map<std::string, QWidget*, std::less<>> widgets_;
  std::map<QObject*, std::string> namesOfWidgets_;
  QTreeWidget* accountList_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  std::vector<QLabel*> statusParts_;
  QMenu* accountMenu_ = nullptr;
  bool rowsRebuildPending_ = false;
  QSize designSize_;
  std::vector<GrowingControl> growingControls_;
  std::vector<int> designColumnWidths_;
  QTimer* columnWidthSaveTimer_ = nullptr;  // child of the window; runs while a drag is not yet saved
  UiDispatcher* dispatcher_ = nullptr;      // child of the window
  std::shared_ptr<Bridge> bridge_;
  int observerId_ = 0;
  QLineEdit* passwordBox_ = nullptr;  // the console password box
};

}  // namespace vidrella::app
