#include "app/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <mutex>

#include "app/application.h"
#include "app/console_settings.h"
#include "app/window_font.h"
#include "common/run_paths.h"
#include "common/text.h"
#include "settings/column_widths.h"

namespace vidrella::app {
namespace {

using form::ControlKind;
using form::ControlSpec;

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
std::string utf8(const QString& text) {
  return text.toStdString();
}

// Multi-line edit boxes keep CR LF in the model, as the settings file and the description expect.
QString toWidgetLines(const std::string& text) {
  return qs(text::replaceAll(text, "\r\n", "\n"));
}
// Pairs are reduced to LF first, so that none is doubled: "a\r\nb\nc" becomes "a\nb\nc" and then
// "a\r\nb\r\nc".
std::string toModelLines(const QString& text) {
  return text::replaceAll(text::replaceAll(utf8(text), "\r\n", "\n"), "\n", "\r\n");
}

// How long after the last drag of a column border the widths are written.
constexpr int kColumnWidthSaveDelayMs = 500;

QRect rectOf(const form::Geometry& g) {
  return QRect(g.x, g.y, g.width, g.height);
}

// The target "#" leads nowhere; it is there so that the label emits linkActivated, which
// connectOperator turns into a command. The label shows rich text, so the text is escaped and "A &
// B" or "<x>" appears as written.
QString linkText(const std::string& text) {
  return QStringLiteral("<a href=\"#\">%1</a>").arg(qs(text).toHtmlEscaped());
}

// A tab control whose pages cover the whole control, tab strip included, so that the controls on a page
// keep the coordinates they were designed with.
class TabControl : public QWidget {
 public:
  TabControl(const QSize& size, QWidget* parent) : QWidget(parent) {
    panel_ = new QFrame(this);
    panel_->setFrameShape(QFrame::StyledPanel);
    stack_ = new QStackedWidget(this);
    stack_->setGeometry(0, 0, size.width(), size.height());
    bar_ = new QTabBar(this);
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    connect(bar_, &QTabBar::currentChanged, stack_, &QStackedWidget::setCurrentIndex);
    layoutStrip(size);
  }

  QWidget* addPage(const QString& title) {
    auto* page = new QWidget(stack_);
    // The page joins the stack before its tab joins the bar. The first tab becomes current as soon
    // as it is added, and the signal for it needs a page at that index.
    stack_->addWidget(page);
    page->setGeometry(0, 0, stack_->width(), stack_->height());
    bar_->addTab(title);
    layoutStrip(size());
    return page;
  }

  void setPageTitle(QWidget* page, const QString& title) {
    // addPage appends to the stack and the bar together, so a page and its tab share one index. A
    // widget that is not a page of this control gives -1 and changes no title.
    int index = stack_->indexOf(page);
    if (index >= 0) bar_->setTabText(index, title);
    layoutStrip(size());
  }

  QTabBar* bar() const { return bar_; }

 private:
  // Runs again after each added or renamed tab, since the bar's height is taken from its size
  // hint. The frame overlaps the strip by one pixel so that their borders meet: with a strip 24
  // high in a control 200 high, it starts at y 23 and is 177 high, ending at 200. The bar is
  // raised because the pages cover the same area and would otherwise hide the tabs.
  void layoutStrip(const QSize& size) {
    int stripHeight = bar_->sizeHint().height();
    bar_->setGeometry(0, 0, size.width(), stripHeight);
    panel_->setGeometry(0, stripHeight - 1, size.width(), size.height() - stripHeight + 1);
    panel_->lower();
    bar_->raise();
  }

  QFrame* panel_;
  QStackedWidget* stack_;
  QTabBar* bar_;
};

}  // namespace

// Hands model changes from any thread to the window's thread, and stops doing so once the window is
// going away (the lock makes "still alive" and "post" one step).
struct MainWindow::Bridge {
  std::mutex mutex;
  // Guarded by the mutex; null before the constructor sets it and again once the destructor has
  // cleared it.
  MainWindow* window = nullptr;

  // Runs on the thread that changed the model and touches no widget there. The change is captured
  // by value, as the posted work runs after this call's reference may have gone.
  void post(const form::Change& change) {
    std::lock_guard lock(mutex);
    if (!window) return;
    MainWindow* target = window;
    target->dispatcher_->post([target, change] { target->apply(change); });
  }
};

MainWindow::MainWindow(Application& app) : app_(app), model_(app.model()) {
  setFont(windowFont());
  build();
  collectGrowingControls();
  restoreColumnWidths();
  dispatcher_ = new UiDispatcher(this);
  bridge_ = std::make_shared<Bridge>();
  bridge_->window = this;
  observerId_ = model_.subscribe([bridge = bridge_](const form::Change& change) { bridge->post(change); });
  // Values may have changed between building and subscribing.
  for (const auto& controlSpec : model_.design()) {
    if (QWidget* widget = widgetFor(controlSpec.name)) applyText(controlSpec, widget);
    if (controlSpec.kind == ControlKind::ComboBox) applyCombo(controlSpec.name);
  }
  rebuildRows();
}

MainWindow::~MainWindow() {
  // The box loses its focus while the widgets go, which would end its editing on a window half gone.
  if (passwordBox_) passwordBox_->disconnect(this);
  savePendingColumnWidths();
  model_.unsubscribe(observerId_);
  std::lock_guard lock(bridge_->mutex);
  bridge_->window = nullptr;
}

QWidget* MainWindow::widgetFor(std::string_view name) const {
  auto it = widgets_.find(name);
  return it == widgets_.end() ? nullptr : it->second;
}

QLabel* MainWindow::statusPart(int part) const {
  return part >= 0 && part < static_cast<int>(statusParts_.size())
             ? statusParts_[static_cast<std::size_t>(part)]
             : nullptr;
}

// Goes through the design in order, so a parent has to stand before its children. A child whose
// parent has no widget yet, or never gets one, is placed on the window itself.
void MainWindow::build() {
  for (const auto& controlSpec : model_.design()) {
    if (controlSpec.kind == ControlKind::Window) {
      setObjectName(qs(controlSpec.name));
      move(controlSpec.geometry.x, controlSpec.geometry.y);
      designSize_ = QSize(controlSpec.geometry.width, controlSpec.geometry.height);
      // The design size is also the smallest size, so the controls need only ever grow from their
      // designed places.
      setMinimumSize(designSize_);
      resize(designSize_);
      widgets_[controlSpec.name] = this;
      namesOfWidgets_[this] = controlSpec.name;
      continue;
    }
    QWidget* parent = controlSpec.parent.empty() ? this : widgetFor(controlSpec.parent);
    if (!parent) parent = this;
    QWidget* widget = create(controlSpec, parent);
    if (!widget) continue;
    widget->setObjectName(qs(controlSpec.name));
    widgets_[controlSpec.name] = widget;
    namesOfWidgets_[widget] = controlSpec.name;
    // Tab pages get their place from addPage, and the stack decides which one shows. Setting
    // either from the model would interfere with the stack.
    if (controlSpec.kind != ControlKind::TabPage) {
      widget->setGeometry(rectOf(controlSpec.geometry));
      widget->setVisible(model_.visible(controlSpec.name));
    }
    widget->setEnabled(model_.enabled(controlSpec.name));
    // The text goes in before the operator's signals are connected, so the first filling is not
    // taken for an edit.
    applyText(controlSpec, widget);
    connectOperator(controlSpec, widget);
  }
}

QWidget* MainWindow::create(const ControlSpec& controlSpec, QWidget* parent) {
  switch (controlSpec.kind) {
    case ControlKind::TabControl:
      return createTabControl(controlSpec, parent);
    case ControlKind::TabPage:
      return createTabPage(controlSpec, parent);
    case ControlKind::GroupBox:
      return new QGroupBox(parent);
    case ControlKind::Button:
      return new QPushButton(parent);
    case ControlKind::Label: {
      auto* label = new QLabel(parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // A label wraps when it is at least 40 pixels high or its design text has a line break; one
      // 20 pixels high with plain text stays on a single line.
      label->setWordWrap(controlSpec.geometry.height >= 40 ||
                         controlSpec.designText.find('\n') != std::string::npos);
      // QLabel has no click signal for plain text, so the window watches the label's events and
      // eventFilter turns a left press into a command.
      label->installEventFilter(this);
      return label;
    }
    case ControlKind::Hyperlink: {
      auto* link = new QLabel(parent);
      link->setTextFormat(Qt::RichText);
      return link;
    }
    case ControlKind::EditBox:
      if (controlSpec.multiline) return new QPlainTextEdit(parent);
      return new QLineEdit(parent);
    case ControlKind::CheckBox:
      return new QCheckBox(parent);
    case ControlKind::RadioButton: {
      // Groups are kept by the model (radio buttons with the same parent), which may also leave a group
      // with none selected, as a restored settings file can.
      auto* radio = new QRadioButton(parent);
      radio->setAutoExclusive(false);
      return radio;
    }
    case ControlKind::ComboBox:
      return new QComboBox(parent);
    case ControlKind::ListView:
      return createList(controlSpec, parent);
    case ControlKind::StatusBar:
      return createStatusBar(controlSpec, parent);
    case ControlKind::Menu:
      createMenu(controlSpec);
      return nullptr;
    // Neither needs a new widget: a timer shows nothing, and build has already applied the
    // window's entry to this object.
    case ControlKind::Timer:
    case ControlKind::Window:
      return nullptr;
  }
  return nullptr;
}

QWidget* MainWindow::createTabControl(const ControlSpec& controlSpec, QWidget* parent) {
  return new TabControl(QSize(controlSpec.geometry.width, controlSpec.geometry.height), parent);
}

QWidget* MainWindow::createTabPage(const ControlSpec& controlSpec, QWidget* tabControl) {
  // A page under anything but a TabControl gives null. build then skips it, and the controls meant
  // for it land on the window.
  auto* tabs = dynamic_cast<TabControl*>(tabControl);
  if (!tabs) return nullptr;
  return tabs->addPage(qs(controlSpec.designText));
}

QWidget* MainWindow::createList(const ControlSpec& controlSpec, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  // A stretched last column would follow the window's size, and that width would then be saved as
  // if the operator had chosen it.
  list->header()->setStretchLastSection(false);
  list->header()->setSectionsMovable(false);
  list->header()->setSectionResizeMode(QHeaderView::Interactive);
  list->header()->setMinimumSectionSize(settings::kMinColumnWidth);
  list->header()->setMaximumSectionSize(settings::kMaxColumnWidth);
  list->setColumnCount(static_cast<int>(controlSpec.columns.size()));
  QStringList titles;
  for (const auto& column : controlSpec.columns) titles << qs(column.title);
  list->setHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(controlSpec.columns.size()); ++i)
    list->setColumnWidth(i, controlSpec.columns[static_cast<std::size_t>(i)].width);
  if (controlSpec.name == form::kAccountList) accountList_ = list;
  return list;
}

QWidget* MainWindow::createStatusBar(const ControlSpec& controlSpec, QWidget* parent) {
  auto* bar = new QStatusBar(parent);
  bar->setSizeGripEnabled(false);
  for (std::size_t i = 0; i < controlSpec.statusPartWidths.size(); ++i) {
    auto* part = new QLabel(bar);
    part->setObjectName(qs(controlSpec.name + "#" + std::to_string(i)));
    int width = controlSpec.statusPartWidths[i];
    // A positive width is fixed. Zero or a negative one marks a part that shares the room left
    // over: with widths 200 and -1, the first stays at 200 and the second takes the rest.
    if (width > 0) {
      part->setFixedWidth(width);
      bar->addWidget(part);
    } else {
      bar->addWidget(part, 1);
    }
    part->setText(qs(model_.statusText(static_cast<int>(i))));
    statusParts_.push_back(part);
  }
  if (controlSpec.name == form::kStatusBar) statusBar_ = bar;
  return bar;
}

// The list and its group box grow with the window; the controls of the group box below the list and
// the status bar move down; the status bar widens too (its last part takes the room).
void MainWindow::collectGrowingControls() {
  const ControlSpec* list = model_.controlSpec(form::kAccountList);
  if (!list) return;
  const std::string& listGroup = list->parent;
  // The list and the other controls of its group box use the same coordinates, so their y values
  // compare directly. With the list at y 20 and 300 high, the bottom is 320: a button at y 330
  // moves down with the window, one at y 5 stays.
  const int listBottom = list->geometry.y + list->geometry.height;
  for (const auto& controlSpec : model_.design()) {
    QWidget* widget = widgetFor(controlSpec.name);
    if (!widget || widget == this) continue;
    GrowingControl control{widget, rectOf(controlSpec.geometry)};
    if (controlSpec.name == list->name || controlSpec.name == listGroup) {
      control.widens = control.lengthens = true;
    } else if (controlSpec.kind == ControlKind::StatusBar) {
      control.widens = control.movesDown = true;
    } else if (controlSpec.parent == listGroup && controlSpec.geometry.y >= listBottom) {
      control.movesDown = true;
    } else {
      continue;
    }
    growingControls_.push_back(control);
  }
}

// Starts from the design rectangles each time and not from the present places, so repeated
// resizing does not add up. From a design of 800 x 600, a window of 900 x 650 has a growth of 100
// x 50: a list 300 high becomes 350 high, and a button below it at y 330 goes to 380.
void MainWindow::layoutControls(const QSize& windowSize) {
  const QSize growth = (windowSize - designSize_).expandedTo(QSize(0, 0));
  for (const GrowingControl& control : growingControls_) {
    QRect place = control.design;
    if (control.widens) place.setWidth(place.width() + growth.width());
    if (control.lengthens) place.setHeight(place.height() + growth.height());
    if (control.movesDown) place.translate(0, growth.height());
    control.widget->setGeometry(place);
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize during construction is harmless to the layout: until collectGrowingControls has run,
  // there are no growing controls to move.
  layoutControls(event->size());
}

// ---- the list's column widths ----

std::string MainWindow::settingsFile() const {
  // Falls back to the run folder's usual settings file while the application has no settings path.
  return app_.settingsPath().empty() ? run_paths::settingsFile(app_.setup().runDir) : app_.settingsPath();
}

// Sets the stored widths, then saves whatever the operator drags, a moment after the last drag.
void MainWindow::restoreColumnWidths() {
  const ControlSpec* list = model_.controlSpec(form::kAccountList);
  if (!accountList_ || !list) return;
  // Kept for later too: their number tells saveColumnWidths how many columns to read.
  for (const auto& column : list->columns) designColumnWidths_.push_back(column.width);
  const std::vector<int> widths = settings::ColumnWidthStore(settingsFile()).restore(designColumnWidths_);
  for (std::size_t i = 0; i < widths.size(); ++i)
    accountList_->setColumnWidth(static_cast<int>(i), widths[i]);

  columnWidthSaveTimer_ = new QTimer(this);
  columnWidthSaveTimer_->setSingleShot(true);
  columnWidthSaveTimer_->setInterval(kColumnWidthSaveDelayMs);
  connect(columnWidthSaveTimer_, &QTimer::timeout, this, &MainWindow::saveColumnWidths);
  // Connected after the stored widths are set, so restoring them does not cause a save. Each
  // further change starts the single-shot timer anew: changes at 0, 200 and 400 ms lead to one
  // save at about 900 ms.
  connect(accountList_->header(), &QHeaderView::sectionResized, columnWidthSaveTimer_,
          qOverload<>(&QTimer::start));
}

void MainWindow::saveColumnWidths() {
  if (!accountList_) return;
  std::vector<int> widths;
  for (std::size_t i = 0; i < designColumnWidths_.size(); ++i)
    widths.push_back(accountList_->columnWidth(static_cast<int>(i)));
  settings::ColumnWidthStore(settingsFile())
      .save(widths);  // a failed write is not reported, as with every settings write
}

void MainWindow::savePendingColumnWidths() {
  // A running timer means that a width has changed and is not saved yet. Without one there is
  // nothing to write, so closing the window and then destroying it does not save twice.
  if (!columnWidthSaveTimer_ || !columnWidthSaveTimer_->isActive()) return;
  columnWidthSaveTimer_->stop();
  saveColumnWidths();
}

void MainWindow::createMenu(const ControlSpec& controlSpec) {
  auto* menu = new QMenu(this);
  menu->setObjectName(qs(controlSpec.name));
  menu->setTitle(qs(controlSpec.name));
  for (const auto& item : controlSpec.menuItems) {
    QAction* action = menu->addAction(qs(item));
    // The item's text is the command's key and is copied into the handler. showAccountMenu reads
    // the same text back from the action to ask whether it is enabled.
    connect(action, &QAction::triggered, this, [this, item] { app_.chooseMenuItem(item); });
  }
  if (controlSpec.name == form::kAccountMenu) accountMenu_ = menu;
}

// The console password box: what the operator types stays in the box until editing ends, then the model
// takes its hash only, and the box shows the mask while a password is stored.
void MainWindow::connectPasswordBox(QLineEdit& line, const std::string& name) {
  line.setEchoMode(QLineEdit::Password);
  passwordBox_ = &line;
  connect(&line, &QLineEdit::editingFinished, this, [this, name, &line] {
    const std::string typed = utf8(line.text());
    const std::string stored = model_.text(name);
    if (typed == (stored.empty() ? std::string() : std::string(kPasswordMask))) return;
    const std::optional<std::string> hash = storedConsolePassword(typed, stored);
    if (!hash) return app_.editText(name);  // the system's generator failed: the stored one stays
    model_.setText(name, *hash);
    line.setText(qs(hash->empty() ? std::string() : std::string(kPasswordMask)));
    app_.editText(name);
  });
}

void MainWindow::connectOperator(const ControlSpec& controlSpec, QWidget* widget) {
  const std::string name = controlSpec.name;
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    connect(button, &QPushButton::clicked, this, [this, name] { app_.activate(name); });
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    if (name == kConsolePasswordEdit) {
      connectPasswordBox(*line, name);
    } else {
      connect(line, &QLineEdit::textEdited, this, [this, name](const QString& value) {
        model_.setText(name, utf8(value));
        app_.editText(name);
      });
    }
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
    connect(box, &QPlainTextEdit::textChanged, this, [this, name, box] {
      model_.setText(name, toModelLines(box->toPlainText()));
      app_.editText(name);
    });
  } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
    connect(radio, &QRadioButton::clicked, this, [this, name, radio] {
      // A click always selects; it never clears the selected button of a group.
      radio->setChecked(true);
      model_.setChecked(name, true);
      app_.checkByOperator(name);
    });
  } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
    connect(check, &QCheckBox::clicked, this, [this, name](bool checked) {
      model_.setChecked(name, checked);
      app_.checkByOperator(name);
    });
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    connect(combo, &QComboBox::activated, this, [this, name](int index) {
      model_.setComboSelection(name, index);
      app_.chooseComboItem(name);
    });
  } else if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
    // The model follows the list's own selection however it moves (click, keyboard, drag); the
    // commands act on that row. A click also fills the edit boxes.
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this, list] {
      const QList<QTreeWidgetItem*> selected = list->selectedItems();
      model_.setSelectedRow(selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first()));
    });
    connect(list, &QTreeWidget::itemClicked, this, [this, list](QTreeWidgetItem* item) {
      int row = list->indexOfTopLevelItem(item);
      model_.setSelectedRow(row);
      app_.clickRow(row);
    });
    connect(list, &QTreeWidget::customContextMenuRequested, this, &MainWindow::showAccountMenu);
  } else if (controlSpec.kind == ControlKind::Hyperlink) {
    connect(static_cast<QLabel*>(widget), &QLabel::linkActivated, this,
            [this, name] { app_.activate(name); });
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only labels have this filter installed. A left press is consumed here, while other buttons and
  // events go on to the label as usual.
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    auto it = namesOfWidgets_.find(watched);
    if (it != namesOfWidgets_.end()) {
      std::string name = it->second;
      app_.activate(name);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::showAccountMenu(const QPoint& position) {
  if (!accountMenu_ || !accountList_) return;
  // A right click on a row selects it first, so that the chosen command acts on the row under the
  // pointer. A click on the empty area leaves the selection as it was.
  if (QTreeWidgetItem* item = accountList_->itemAt(position)) {
    int row = accountList_->indexOfTopLevelItem(item);
    accountList_->setCurrentItem(item);
    model_.setSelectedRow(row);
  }
  // Asked anew at each opening, since what is allowed may have changed since the last one.
  for (QAction* action : accountMenu_->actions())
    action->setEnabled(app_.menuItemEnabled(utf8(action->text())));
  // The list reports the position in its viewport's coordinates, below the header, so the viewport
  // has to translate it.
  accountMenu_->popup(accountList_->viewport()->mapToGlobal(position));
}

// ---- model -> widgets (UI thread) ----

void MainWindow::apply(const form::Change& change) {
  using What = form::Change::What;
  // Changes to the list and the status bar are settled in this first switch; the others need the
  // control's entry and widget, which are looked up after it.
  switch (change.what) {
    case What::Rows:
      // Joins a burst of row changes into one rebuild: if 100 arrive before the queued call runs,
      // the first queues it and the other 99 find the flag set. rebuildRows clears the flag.
      if (!rowsRebuildPending_) {
        rowsRebuildPending_ = true;
        QMetaObject::invokeMethod(
            this, [this] { rebuildRows(); }, Qt::QueuedConnection);
      }
      return;
    case What::Cell:
      return applyCell(change.row, change.column);
    case What::SelectedRow:
      return applySelectedRow();
    case What::StatusText:
      if (QLabel* part = statusPart(change.row)) part->setText(qs(model_.statusText(change.row)));
      return;
    default:
      break;
  }
  const ControlSpec* controlSpec = model_.controlSpec(change.control);
  QWidget* widget = widgetFor(change.control);
  // Controls without a widget, such as menus and timers, end here.
  if (!controlSpec || !widget) return;
  switch (change.what) {
    case What::Text:
    case What::Checked:
      return applyText(*controlSpec, widget);
    case What::Enabled:
      widget->setEnabled(model_.enabled(controlSpec->name));
      return;
    case What::Visible:
      if (controlSpec->kind != ControlKind::TabPage && controlSpec->kind != ControlKind::Window)
        widget->setVisible(model_.visible(controlSpec->name));
      return;
    case What::ComboItems:
    case What::ComboSelection:
      return applyCombo(controlSpec->name);
    default:
      return;
  }
}

void MainWindow::applyText(const ControlSpec& controlSpec, QWidget* widget) {
  const std::string value = model_.text(controlSpec.name);
  const QString text = qs(value);
  switch (controlSpec.kind) {
    case ControlKind::Window:
      setWindowTitle(text);
      return;
    case ControlKind::TabPage:
      if (auto* tabs = dynamic_cast<TabControl*>(
              widget->parentWidget() ? widget->parentWidget()->parentWidget() : nullptr))
        tabs->setPageTitle(widget, text);
      return;
    case ControlKind::GroupBox:
      static_cast<QGroupBox*>(widget)->setTitle(text);
      return;
    case ControlKind::Button:
      static_cast<QPushButton*>(widget)->setText(text);
      return;
    case ControlKind::Label:
      showFitted(*static_cast<QLabel*>(widget), text);
      return;
    case ControlKind::Hyperlink:
      static_cast<QLabel*>(widget)->setText(linkText(value));
      return;
    case ControlKind::EditBox:
      if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // The console password box shows the mask for a stored hash, and never while it is typed in.
        const bool password = controlSpec.name == kConsolePasswordEdit;
        const QString shown = !password ? text : value.empty() ? QString() : qs(std::string(kPasswordMask));
        if (line->text() != shown && !(password && line->hasFocus())) line->setText(shown);
      } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        QString lines = toWidgetLines(value);
        if (box->toPlainText() != lines) {
          QSignalBlocker quiet(box);
          box->setPlainText(lines);
        }
      }
      return;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
      auto* button = static_cast<QAbstractButton*>(widget);
      QSignalBlocker quiet(button);
      button->setText(text);
      button->setChecked(model_.checked(controlSpec.name));
      return;
    }
    default:
      return;
  }
}

void MainWindow::applyCombo(const std::string& name) {
  auto* combo = qobject_cast<QComboBox*>(widgetFor(name));
  if (!combo) return;
  QSignalBlocker quiet(combo);
  const auto items = model_.comboItems(name);
  // The entries are refilled only when their number, a text or a value differs; a mere change of
  // selection leaves them in place.
  bool same = combo->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < combo->count(); ++i)
    same = combo->itemText(i) == qs(items[static_cast<std::size_t>(i)].text) &&
           combo->itemData(i).toLongLong() == items[static_cast<std::size_t>(i)].value;
  if (!same) {
    combo->clear();
    for (const auto& item : items) combo->addItem(qs(item.text), QVariant::fromValue<qlonglong>(item.value));
  }
  // Set after any refill, because clearing the box loses its selection; -1 shows no entry as
  // chosen.
  combo->setCurrentIndex(model_.comboSelection(name));
}

// Keeps the items that exist and only trims or extends the list at its end: with 5 items and 3
// rows, the item at index 3 is taken out twice. Cells are then compared and written only where
// they differ. The selection comes last, as its row must exist by then.
void MainWindow::rebuildRows() {
  rowsRebuildPending_ = false;
  if (!accountList_) return;
  const int rows = model_.rowCount();
  const int columns = accountList_->columnCount();
  while (accountList_->topLevelItemCount() > rows) delete accountList_->takeTopLevelItem(rows);
  while (accountList_->topLevelItemCount() < rows) accountList_->addTopLevelItem(new QTreeWidgetItem());
  for (int row = 0; row < rows; ++row) {
    const auto cells = model_.rowCells(row);
    QTreeWidgetItem* item = accountList_->topLevelItem(row);
    for (int column = 0; column < columns && column < static_cast<int>(cells.size()); ++column) {
      QString text = qs(cells[static_cast<std::size_t>(column)]);
      if (item->text(column) != text) item->setText(column, text);
    }
  }
  applySelectedRow();
}

void MainWindow::applyCell(int row, int column) {
  if (!accountList_ || rowsRebuildPending_) return;  // the pending rebuild reads every cell
  QTreeWidgetItem* item = accountList_->topLevelItem(row);
  // The row may be gone by the time the posted change runs.
  if (!item) return;
  item->setText(column, qs(model_.cell(row, column)));
}

void MainWindow::applySelectedRow() {
  if (!accountList_) return;
  // Without this, the selection would be reported back to the model as a move by the operator.
  QSignalBlocker quiet(accountList_);
  int row = model_.selectedRow();
  QTreeWidgetItem* item = row >= 0 ? accountList_->topLevelItem(row) : nullptr;
  // A row beyond the end of the list also gives a null item and so clears the selection.
  if (item) {
    accountList_->setCurrentItem(item);
  } else {
    accountList_->clearSelection();
  }
}

// ---- ShellUi ----

void MainWindow::showMessage(const std::string& text) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("信息："), qs(text), QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open returns at once, unlike exec, so the caller goes on while the box is shown; the box
  // deletes itself when closed.
  box->open();
}

void MainWindow::hideWindow() {
  savePendingColumnWidths();
  hide();
}

std::optional<std::string> MainWindow::chooseFolder(const std::string& title,
                                                    const std::string& startFolder) {
  QString folder = QFileDialog::getExistingDirectory(this, qs(title), qs(startFolder));
  // An empty path is how the dialog reports that the operator cancelled.
  if (folder.isEmpty()) return std::nullopt;
  return utf8(folder);
}

void MainWindow::openLocation(const std::string& pathOrUrl) {
  QString target = qs(pathOrUrl);
  // Only these two beginnings, in upper or lower case, make a web address. Everything else is
  // taken as a local path, so the "C:" of a Windows path is not mistaken for a scheme.
  QUrl url = target.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                     target.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)
                 ? QUrl(target)
                 : QUrl::fromLocalFile(target);
  QDesktopServices::openUrl(url);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Widths dragged less than half a second ago would still be waiting for the timer, so they are
  // written before the program is told to close.
  savePendingColumnWidths();
  event->accept();
  app_.closeProgram(false);
}

std::optional<std::pair<int, int>> MainWindow::screenSize() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen there is no size to give, and the caller gets an empty optional.
  if (!screen) return std::nullopt;
  return std::make_pair(screen->geometry().width(), screen->geometry().height());
}

}  // namespace vidrella::app
