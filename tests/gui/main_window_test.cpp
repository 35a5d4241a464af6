/*
 * Opens the program's main window on a fresh directory for each test and holds it against the form
 * model it draws: places, texts, states, column widths and what is saved on closing. Data runs
 * both ways. Model changes reach the widgets through the event loop, so the tests run that loop
 * before they read a widget; input to a widget is looked for in the model right away. Settings and
 * account files have to be written before open(), because the start-up reads them.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTreeWidget>

#include <iostream>
#include <thread>

#include "app/application.h"
#include "common/file_util.h"
#include "common/text.h"
#include "console/password_hash.h"
#include "gui_fixture.h"
#include "settings/column_widths.h"
#include "settings/ini_file.h"
#include "temp_dir.h"

namespace vidrella::testing {
namespace {

using form::ControlKind;
using form::ControlSpec;

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Types text, Chinese included, as key presses carrying the characters.
void typeText(QWidget* target, const QString& text) {
  // The widgets insert the text an event carries, so key code 0 is enough even for characters no
  // key stands for. sendEvent() returns after the widget has handled the event, which lets the
  // events live on the stack and the caller check the model at once.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
  }
}

// Services for the window tests that need no real component: a browser message and a run toggle.
class QuietServices : public app::Services {
 public:
  // Has to be filled inside the services factory, before the shell gets the object: the start-up
  // check asks for it, and a text given here is expected in a message box.
  std::string browserMessage;
  std::string checkBrowser() override { return browserMessage; }
};

// Gives each test its own run directory, shell and window. A test first writes the files the
// start-up should find, then calls open(); the destructor takes the window down before the shell
// it was built on.
class MainWindowTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is made; later calls return the same
  // one.
  MainWindowTest() { guiApplication(); }

  // Builds in the order the parts need each other: the shell, the window on top of it, the
  // attachment, then the start. The quit handler only records the code, so a test can close the
  // program and go on checking. An ASSERT in here ends just this function, not the test that
  // called it.
  void open(app::Application::ServicesFactory factory = app::makeWiredServices) {
    app::ProgramSetup setup;
    setup.runDir = dir.path();
    shell = std::make_unique<app::Application>(setup, std::move(factory));
    shell->onQuit([this](int code) { quitCodes.push_back(code); });
    window = std::make_unique<app::MainWindow>(*shell);
    shell->attachUi(window.get());
    shell->start();
    window->show();
    ASSERT_TRUE(processEventsUntil([&] { return window->isVisible(); }));
    settle();
  }

  // Lets the window apply every change that is queued for it.
  static void settle() {
    // Handling one queued event can post another, hence several rounds. This suits changes made on
    // the GUI thread; for work done by other threads the tests wait with processEventsUntil() on a
    // condition instead.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  ~MainWindowTest() override {
    window.reset();
    shell.reset();
  }

  template <typename T>
  T* widget(const std::string& name) {
    // Null when there is no such control or it is of another class, so T has to match the
    // control's kind.
    return qobject_cast<T*>(window->widgetFor(name));
  }
  form::FormModel& model() { return shell->model(); }

  // Declared first and so destroyed last: the directory is still there while the window and the
  // shell shut down.
  TempDir dir;
  std::unique_ptr<app::Application> shell;
  std::unique_ptr<app::MainWindow> window;
  // The codes given to the quit handler in order; a test that compares with {0} also proves that
  // the program ended only once.
  std::vector<int> quitCodes;
};

// Tells whether a widget's class fits the control's kind. Labels and hyperlinks are both QLabel
// and differ only in the text format, so each of the two cases has to exclude the other.
bool hasKind(QWidget* w, ControlKind kind) {
  switch (kind) {
    case ControlKind::Button:
      return qobject_cast<QPushButton*>(w);
    case ControlKind::Label:
      return qobject_cast<QLabel*>(w) && qobject_cast<QLabel*>(w)->textFormat() != Qt::RichText;
    case ControlKind::Hyperlink:
      return qobject_cast<QLabel*>(w) && qobject_cast<QLabel*>(w)->textFormat() == Qt::RichText;
    case ControlKind::EditBox:
      return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
    case ControlKind::CheckBox:
      return qobject_cast<QCheckBox*>(w);
    case ControlKind::RadioButton:
      return qobject_cast<QRadioButton*>(w);
    case ControlKind::GroupBox:
      return qobject_cast<QGroupBox*>(w);
    case ControlKind::ComboBox:
      return qobject_cast<QComboBox*>(w);
    case ControlKind::ListView:
      return qobject_cast<QTreeWidget*>(w);
    case ControlKind::StatusBar:
      return qobject_cast<QStatusBar*>(w);
    case ControlKind::TabControl:
      // The tab control is known by a tab bar directly on it; a bar deeper down, inside one of its
      // pages, does not count.
      return w->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    default:
      // Kinds without a case pass here; the window and the tab pages get checks of their own in
      // the test.
      return true;
  }
}

// The text a widget shows for its control, "" for kinds without one.
std::string shownText(QWidget* w, const ControlSpec& controlSpec) {
  // The casts are unchecked, so the widget must already be of the class that hasKind() asks for.
  switch (controlSpec.kind) {
    case ControlKind::Button:
      return static_cast<QPushButton*>(w)->text().toStdString();
    case ControlKind::Label:
      return static_cast<QLabel*>(w)->text().toStdString();
    case ControlKind::Hyperlink:
      // The label's text is HTML; the model holds the bare words, so the markup is taken off
      // first.
      return QTextDocumentFragment::fromHtml(static_cast<QLabel*>(w)->text()).toPlainText().toStdString();
    case ControlKind::GroupBox:
      return static_cast<QGroupBox*>(w)->title().toStdString();
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      return static_cast<QAbstractButton*>(w)->text().toStdString();
    case ControlKind::EditBox:
      // An edit box is drawn as a one-line or a many-line widget, and only the widget itself tells
      // which.
      if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text().toStdString();
      // Qt separates lines with \n and the model with \r\n; without the change every text of
      // several lines would differ.
      return text::replaceAll(static_cast<QPlainTextEdit*>(w)->toPlainText().toStdString(), "\n", "\r\n");
    default:
      return {};
  }
}

// Repeats because one pass can leave a pair behind: three line breaks in a row become two, and the
// next pass makes them one.
std::string withoutEmptyLines(std::string text) {
  while (text.find("\n\n") != std::string::npos) text = text::replaceAll(text, "\n\n", "\n");
  return text;
}

TEST_F(MainWindowTest, EveryControlOfTheModelIsDrawnAsDesigned) {
  open();
  int checkedControls = 0;
  for (const ControlSpec& controlSpec : model().design()) {
    SCOPED_TRACE(controlSpec.name);
    QWidget* w = window->widgetFor(controlSpec.name);
    // Timers and the menu come before the null check, since neither is drawn as a widget of its
    // own and widgetFor() gives nothing for a timer.
    if (controlSpec.kind == ControlKind::Timer) {
      EXPECT_EQ(w, nullptr);
      continue;
    }
    if (controlSpec.kind == ControlKind::Menu) {
      QStringList items;
      for (QAction* action : window->accountMenu()->actions()) items << action->text();
      QStringList expected;
      for (const auto& item : controlSpec.menuItems) expected << qs(item);
      // Comparing whole lists covers the order of the entries as well as their texts.
      EXPECT_EQ(items, expected);
      continue;
    }
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), qs(controlSpec.name));
    if (controlSpec.kind == ControlKind::Window) {
      // Compared with the model's present text and not with the design's, because the start-up
      // writes its own title.
      EXPECT_EQ(window->windowTitle().toStdString(), model().text(controlSpec.name));
      EXPECT_EQ(window->size(), QSize(controlSpec.geometry.width, controlSpec.geometry.height));
      continue;
    }
    EXPECT_TRUE(hasKind(w, controlSpec.kind));
    if (controlSpec.kind == ControlKind::TabPage) {
      // A page covers its whole tab control, so the controls on it keep their designed coordinates.
      QWidget* tabs = window->widgetFor(controlSpec.parent);
      ASSERT_NE(tabs, nullptr);
      EXPECT_EQ(w->mapTo(tabs, QPoint(0, 0)), QPoint(0, 0));
      EXPECT_EQ(w->size(), tabs->size());
      auto* bar = tabs->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
      bool found = false;
      // Looks for the page's title on any tab; the order of the tabs is not checked.
      for (int i = 0; i < bar->count(); ++i) found = found || bar->tabText(i) == qs(controlSpec.designText);
      EXPECT_TRUE(found);
      continue;
    }
    QWidget* parent = window->widgetFor(controlSpec.parent);
    EXPECT_EQ(w->parentWidget(), parent);
    // Both rectangles are relative to the parent, which is why the parent is compared first.
    EXPECT_EQ(w->geometry(), QRect(controlSpec.geometry.x, controlSpec.geometry.y, controlSpec.geometry.width,
                                   controlSpec.geometry.height));
    // isHidden() reads the widget's own flag. isVisible() would also be false for a control on a
    // tab page that is not in front, though the model calls it visible.
    EXPECT_EQ(!w->isHidden(), model().visible(controlSpec.name));
    EXPECT_EQ(!w->testAttribute(Qt::WA_Disabled), model().enabled(controlSpec.name));
    // A list, a combo box and a status bar have no single text, so nothing is expected of them
    // here; shownText() gives an empty string for them too.
    std::string expected = controlSpec.kind == ControlKind::ListView ||
                                   controlSpec.kind == ControlKind::ComboBox ||
                                   controlSpec.kind == ControlKind::StatusBar
                               ? ""
                               : model().text(controlSpec.name);
    std::string shown = shownText(w, controlSpec);
    // A label short of room for the empty lines between its paragraphs shows them without.
    if (controlSpec.kind == ControlKind::Label) {
      expected = withoutEmptyLines(expected);
      shown = withoutEmptyLines(shown);
    }
    EXPECT_EQ(shown, expected);
    if (controlSpec.kind == ControlKind::CheckBox || controlSpec.kind == ControlKind::RadioButton) {
      EXPECT_EQ(static_cast<QAbstractButton*>(w)->isChecked(), model().checked(controlSpec.name));
      // Also ties the model to the design: a start in an empty directory must not alter any check
      // mark.
      EXPECT_EQ(model().checked(controlSpec.name), controlSpec.designChecked);
    }
    ++checkedControls;
  }
  // Without a lower bound an empty or shortened design would pass, as the loop would have little
  // to compare.
  EXPECT_GT(checkedControls, 70);

  // What the start-up wrote, and a few design facts worth seeing on screen.
  EXPECT_EQ(window->windowTitle().toStdString(),
            "Vidrella软件v1.6          按键盘 Ctrl + Alt + K  可以快速开始或停止");
  EXPECT_EQ(widget<QLabel>("标签15")->text().toStdString(), dir.path() + "/");
  EXPECT_EQ(widget<QLineEdit>("编辑框_随机封面目录")->text().toStdString(),
            files::joinPath(dir.path(), "img"));
  EXPECT_TRUE(window->widgetFor("选择框_获取详细信息")->isHidden());
  EXPECT_FALSE(window->widgetFor("按钮_手动初始化")->isEnabled());
  EXPECT_FALSE(window->widgetFor("编辑框_账号标识")->isEnabled());
  EXPECT_TRUE(widget<QCheckBox>("选择框_自动放弃")->isChecked());
  EXPECT_TRUE(widget<QRadioButton>("单选框_删除")->isChecked());
  EXPECT_FALSE(widget<QRadioButton>("单选框_移动")->isChecked());
}

// ---- the texts against their boxes ----

// The text a control shows, as plain text.
QString plainText(QWidget* w, ControlKind kind) {
  if (kind == ControlKind::Hyperlink)
    return QTextDocumentFragment::fromHtml(static_cast<QLabel*>(w)->text()).toPlainText();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  // Check boxes, radio buttons and push buttons are left, and they share this base class; the
  // caller has to filter out every other kind.
  return static_cast<QAbstractButton*>(w)->text();
}

// Where the text of a control may be drawn, in the control's coordinates.
QRect textBox(QWidget* w, ControlKind kind) {
  if (kind == ControlKind::Label || kind == ControlKind::Hyperlink) return w->contentsRect();
  // The room for the text depends on the style, which sets aside space for the indicator or the
  // button's frame. initFrom() hands it the widget's rectangle, state and font.
  QStyleOptionButton option;
  option.initFrom(w);
  option.text = static_cast<QAbstractButton*>(w)->text();
  const QStyle::SubElement contents = kind == ControlKind::CheckBox      ? QStyle::SE_CheckBoxContents
                                      : kind == ControlKind::RadioButton ? QStyle::SE_RadioButtonContents
                                                                         : QStyle::SE_PushButtonContents;
  return w->style()->subElementRect(contents, &option, w);
}

// A stretch of text without blanks and the rectangle it takes up, in the coordinates of the line
// it was measured on.
struct TextRun {
  QString text;
  QRect place;
};

// The runs of non-blank characters of a one-line text whose line is `line`.
std::vector<TextRun> nonBlankRuns(const QString& text, const QFontMetrics& metrics, const QRect& line) {
  // Measures from the start of the text to each end of a run, so the blanks before it count. With
  // characters 10 px wide, "ab  cd" gives the runs 0..19 and 40..59, which leaves 20..39 free for
  // a box. Only the plain space separates runs; any other blank character counts as text.
  std::vector<TextRun> runs;
  for (qsizetype i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && text[end] != ' ') ++end;
    const int left = line.left() + metrics.horizontalAdvance(text.left(i));
    const int right = line.left() + metrics.horizontalAdvance(text.left(end));
    runs.push_back({text.mid(i, end - i), QRect(left, line.top(), right - left, line.height())});
    // The end lies beyond i, because the character at i was not a blank, so the loop moves on each
    // time.
    i = end;
  }
  return runs;
}

// The visible siblings whose own drawing covers what lies under them: every kind but a label, whose
// background is clear and whose text is measured for itself.
std::vector<QWidget*> coveringSiblings(QWidget* w) {
  std::vector<QWidget*> siblings;
  for (QObject* child : w->parentWidget()->children()) {
    auto* sibling = qobject_cast<QWidget*>(child);
    // children() also holds objects that are no widgets, for which the cast gives null. Hidden
    // siblings cover nothing. The stacking order is not looked at: any overlap of the rectangles
    // counts.
    if (!sibling || sibling == w || sibling->isHidden() || qobject_cast<QLabel*>(sibling)) continue;
    if (sibling->geometry().intersects(w->geometry())) siblings.push_back(sibling);
  }
  return siblings;
}

// The design's texts leave room for the edit boxes over them with runs of blanks; drawn in the window's
// font, every character of a text lies beside those boxes and inside its own control, and a label of
// several lines shows all of them.
TEST_F(MainWindowTest, EveryTextLiesClearOfTheBoxesOverItAndInsideItsControl) {
  open();
  // The widths measured below hold for the design's first font only; with a substitute the test
  // would fail for reasons that have nothing to do with the layout, so a missing font ends it
  // here.
  const QString chosen = qs(form::designFont().families.front());
  ASSERT_TRUE(QFontDatabase::hasFamily(chosen))
      << "the window's font \"" << chosen.toStdString() << "\" is not installed (Debian: fonts-noto-cjk)";
  // font() tells what was asked for, while QFontInfo tells the family Qt really draws with.
  EXPECT_EQ(QFontInfo(window->font()).family().toStdString(), chosen.toStdString());

  int measured = 0;
  // Counts pairs of a text and a box crossing its line, so a text with two boxes in its gaps
  // counts twice.
  int besideABox = 0;
  for (const ControlSpec& controlSpec : model().design()) {
    const ControlKind kind = controlSpec.kind;
    if (kind != ControlKind::Label && kind != ControlKind::Hyperlink && kind != ControlKind::CheckBox &&
        kind != ControlKind::RadioButton && kind != ControlKind::Button)
      continue;
    QWidget* w = window->widgetFor(controlSpec.name);
    const QString text = plainText(w, kind);
    if (w->isHidden() || text.isEmpty()) continue;
    SCOPED_TRACE(controlSpec.name + ": " + text.toStdString());
    ++measured;
    const QFontMetrics metrics = w->fontMetrics();
    // In the control's own coordinates; it has to be moved by the control's position before it can
    // be compared with siblings.
    const QRect box = textBox(w, kind);
    auto* label = qobject_cast<QLabel*>(w);
    if (label && label->wordWrap()) {
      // The rectangle the wrapped text needs at this width. It is not cut to the box, so a text
      // with too many lines shows up as a height greater than the box's.
      const QRect used = metrics.boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
      EXPECT_LE(used.height(), box.height()) << "the last lines are cut off";
      EXPECT_LE(used.right(), box.right());
      for (QWidget* sibling : coveringSiblings(w))
        EXPECT_FALSE(sibling->geometry().intersects(used.translated(w->pos())))
            << "under " << sibling->objectName().toStdString();
      // A wrapped text is held against its siblings as one block, since blanks at changing line
      // ends are no reliable gap.
      continue;
    }
    const int width = metrics.horizontalAdvance(text);
    EXPECT_LE(width, box.width()) << "the end is cut off";
    // A label's line is at its top; the others centre theirs, and a button its text.
    const int indent = kind == ControlKind::Button ? (box.width() - width) / 2 : 0;
    const int lineTop = label ? box.top() : box.top() + (box.height() - metrics.height()) / 2;
    const QRect line = QRect(box.left() + indent, lineTop, width, metrics.height()).translated(w->pos());
    for (QWidget* sibling : coveringSiblings(w)) {
      // The control may touch a sibling while its line of text does not; then there is no gap to
      // check.
      if (!sibling->geometry().intersects(line)) continue;
      ++besideABox;
      for (const TextRun& run : nonBlankRuns(text, metrics, line))
        EXPECT_FALSE(run.place.intersects(sibling->geometry()))
            << "\"" << run.text.toStdString() << "\" at " << run.place.left() << ".." << run.place.right()
            << " lies under " << sibling->objectName().toStdString() << " at " << sibling->x() << ".."
            << sibling->geometry().right();
    }
  }
  EXPECT_GT(measured, 40);
  // An exact count, so a box that moves off its text, or a new one over a text, has to be noticed
  // and the number reviewed with the design.
  EXPECT_EQ(besideABox, 10);  // the texts with an edit box in their gap
}

TEST_F(MainWindowTest, AccountListStatusBarAndMenu) {
  open();
  QTreeWidget* list = window->accountList();
  ASSERT_NE(list, nullptr);
  const ControlSpec* controlSpec = model().controlSpec(form::kAccountList);
  ASSERT_EQ(list->columnCount(), 21);
  for (int i = 0; i < 21; ++i) {
    // Titles and widths are taken from the design in a loop; the fixed titles further down pin
    // single columns to their positions, which a design with swapped columns would break.
    EXPECT_EQ(list->headerItem()->text(i), qs(controlSpec->columns[static_cast<std::size_t>(i)].title));
    EXPECT_EQ(list->columnWidth(i), controlSpec->columns[static_cast<std::size_t>(i)].width);
  }
  EXPECT_EQ(list->headerItem()->text(0), "序号");
  EXPECT_EQ(list->headerItem()->text(17), "总收入");
  EXPECT_EQ(list->headerItem()->text(19), "发布时段");
  EXPECT_EQ(list->headerItem()->text(20), "下次发布");

  ASSERT_NE(window->statusPart(3), nullptr);
  // There are four parts, 0 to 3, and asking for one beyond them gives null.
  EXPECT_EQ(window->statusPart(4), nullptr);
  EXPECT_EQ(window->statusPart(0)->width(), 260);
  EXPECT_EQ(window->statusPart(1)->width(), 350);
  EXPECT_EQ(window->statusPart(2)->width(), 200);
  // The last part gets what the others leave: of the bar's 1020 px the first three take 810. Its
  // exact width also depends on the spacing, so only a lower bound is checked.
  EXPECT_GT(window->statusPart(3)->width(), 50);
  EXPECT_TRUE(window->statusPart(3)->text().contains("1.6"));

  // The right-click menu of the list, not a menu bar.
  EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);
  // Sent as a signal in place of a real right-click, with a point in the list's coordinates.
  emit list->customContextMenuRequested(QPoint(20, 40));
  EXPECT_TRUE(processEventsUntil([&] { return window->accountMenu()->isVisible(); }));
  ASSERT_EQ(window->accountMenu()->actions().size(), 9);
  EXPECT_EQ(window->accountMenu()->actions()[0]->text(), "添加账号");
  EXPECT_EQ(window->accountMenu()->actions()[7]->text(), "检查所有账号");
  EXPECT_EQ(window->accountMenu()->actions()[8]->text(), "打开发布报告");
  window->accountMenu()->hide();
}

TEST_F(MainWindowTest, MenuDeletesTheAccountTheKeyboardSelected) {
  for (const char* id : {"100", "101", "102"})
    dir.write(std::string("data/list/") + id + ".json",
              std::string(R"({"昵称":"n","素材目录":"","缓存id":")") + id + "\"}");
  open();
  QTreeWidget* list = window->accountList();
  // The account files are read at the start, but their rows arrive through the event loop.
  ASSERT_TRUE(processEventsUntil([&] { return list->topLevelItemCount() == 3; }));

  list->setFocus();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->topLevelItem(0)).center());  // account 100
  // The arrow key moves the current row without a click, which is the case at stake: the menu must
  // act on the row now highlighted and not on the one last clicked.
  QTest::keyClick(list, Qt::Key_Down);                                      // now 101 is highlighted
  ASSERT_EQ(list->currentItem(), list->topLevelItem(1));
  // Read without running the event loop, so the selection must reach the model directly.
  EXPECT_EQ(model().selectedRow(), 1);

  // A right-click beside the rows keeps the selection.
  QRect last = list->visualItemRect(list->topLevelItem(2));
  // Forty pixels below the last row, where no item lies under the pointer.
  emit list->customContextMenuRequested(QPoint(last.center().x(), last.bottom() + 40));
  ASSERT_TRUE(processEventsUntil([&] { return window->accountMenu()->isVisible(); }));
  QAction* remove = window->accountMenu()->actions()[1];
  // The entry is found by position; checking its text keeps a reordered menu from triggering some
  // other action.
  ASSERT_EQ(remove->text(), "删除此账号");
  window->accountMenu()->hide();
  remove->trigger();

  // The file is gone as soon as trigger() returns, and only that of the highlighted account; the
  // row disappears later, through the event loop.
  EXPECT_FALSE(dir.exists("data/list/101.json"));
  EXPECT_TRUE(dir.exists("data/list/100.json"));
  EXPECT_TRUE(dir.exists("data/list/102.json"));
  ASSERT_TRUE(processEventsUntil([&] { return list->topLevelItemCount() == 2; }));
}

TEST_F(MainWindowTest, ChangesFromAWorkerThreadReachTheWidgets) {
  // With these services no real component adds rows or texts of its own, so what the window shows
  // comes from the worker.
  open([](app::ShellContext&) { return std::make_unique<QuietServices>(); });
  // The worker touches only the model. Qt allows widgets to be changed on the GUI thread alone, so
  // each change has to be handed over to it.
  std::thread worker([&] {
    form::FormModel& m = model();
    int row = m.addRow();
    m.setCell(row, 1, "昵称甲");
    m.setCell(row, 4, "耗时：3");
    m.setText("分组框6", "账号列表（运行中）");
    m.setText(form::kWindow, "新标题");
    m.setChecked("选择框_自动放弃", false);
    m.setChecked("单选框_移动", true);
    m.setEnabled("按钮_手动初始化", true);
    m.setVisible("按钮16", true);
    m.setComboItems("组合框_二级分类", {{"足球", 1}, {"篮球", 2}});
    m.setComboSelection("组合框_二级分类", 1);
    m.setStatusText(1, "视频素材目录没有视频");
    // A burst on one cell: values in between may be skipped, but the last one, 499, has to arrive.
    for (int i = 0; i < 500; ++i) m.setCell(row, 5, "进度" + std::to_string(i));
  });
  // Joined before the event loop runs again. A setter that waited for the GUI thread would hang
  // here, so this also proves that the setters do not wait.
  worker.join();
  QTreeWidget* list = window->accountList();
  // Waits for the last write as well as earlier ones, after which the other widgets are expected
  // to be up to date.
  ASSERT_TRUE(processEventsUntil([&] {
    return list->topLevelItemCount() == 1 && list->topLevelItem(0)->text(5) == "进度499" &&
           window->statusPart(1)->text() == "视频素材目录没有视频" && window->windowTitle() == "新标题";
  }));
  EXPECT_EQ(list->topLevelItem(0)->text(1), "昵称甲");
  EXPECT_EQ(list->topLevelItem(0)->text(4), "耗时：3");
  EXPECT_EQ(widget<QGroupBox>("分组框6")->title(), "账号列表（运行中）");
  EXPECT_FALSE(widget<QCheckBox>("选择框_自动放弃")->isChecked());
  EXPECT_TRUE(widget<QRadioButton>("单选框_移动")->isChecked());
  // The worker never cleared this button; it goes off because the other one of its group was set.
  EXPECT_FALSE(widget<QRadioButton>("单选框_删除")->isChecked());
  EXPECT_TRUE(window->widgetFor("按钮_手动初始化")->isEnabled());
  EXPECT_FALSE(window->widgetFor("按钮16")->isHidden());
  auto* combo = widget<QComboBox>("组合框_二级分类");
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText(), "篮球");

  // Writers keep going while the window is destroyed: nothing reaches a window that is gone.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) model().setCell(0, 6, std::to_string(i));
  });
  // The condition is never true, so this simply runs the event loop for a tenth of a second while
  // the writer is busy. The same stretch after the window's end delivers whatever was still queued
  // for it.
  processEventsUntil([] { return false; }, 0.1);
  window.reset();
  processEventsUntil([] { return false; }, 0.1);
  stop = true;
  // The writer uses the shell's model, so it has to end before the fixture destroys the shell.
  writer.join();
}

TEST_F(MainWindowTest, WhatTheOperatorDoesGoesIntoTheModel) {
  open();
  // The loaders fill controls in the background; waiting for them keeps a late result from
  // overwriting what is typed below.
  ASSERT_TRUE(processEventsUntil([&] { return shell->loadersFinished(); }));

  auto* interval = widget<QLineEdit>("编辑框_视频间隔");
  interval->setFocus();
  // Puts the cursor behind the stored 80 with nothing selected, so the typed 5 makes 805 and does
  // not replace the text.
  interval->end(false);
  QTest::keyClicks(interval, "5");
  EXPECT_EQ(model().text("编辑框_视频间隔"), "805");

  auto* description = widget<QPlainTextEdit>("编辑框_简介模板内容");
  description->clear();
  typeText(description, "甲");
  // Return starts a new line in the widget, which the model must hold as \r\n.
  QTest::keyClick(description, Qt::Key_Return);
  typeText(description, "\"乙\"");
  EXPECT_EQ(model().text("编辑框_简介模板内容"), "甲\r\n\"乙\"");

  // Clicks near the left end, where the indicator is; the middle of a wide control with a short
  // text could miss the part that reacts.
  QTest::mouseClick(widget<QRadioButton>("单选框_移动"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(model().checked("单选框_移动"));
  EXPECT_FALSE(model().checked("单选框_删除"));
  // The model clears the other button at once, while its widget follows through the event loop.
  EXPECT_TRUE(processEventsUntil([&] { return !widget<QRadioButton>("单选框_删除")->isChecked(); }));
  // A second click on the selected radio button keeps it selected.
  QTest::mouseClick(widget<QRadioButton>("单选框_移动"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(model().checked("单选框_移动"));
  EXPECT_TRUE(widget<QRadioButton>("单选框_移动")->isChecked());

  QTest::mouseClick(widget<QCheckBox>("选择框_自动放弃"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(model().checked("选择框_自动放弃"));

  // The category lists: 军事/军事 after start-up; picking 体育 brings its nine sub-categories.
  auto* first = widget<QComboBox>("组合框_一级分类");
  auto* second = widget<QComboBox>("组合框_二级分类");
  ASSERT_TRUE(processEventsUntil([&] { return first->count() == 26 && second->count() == 1; }));
  EXPECT_EQ(first->currentText(), "军事");
  EXPECT_EQ(second->currentText(), "军事");
  int sports = first->findText("体育");
  ASSERT_GE(sports, 0);
  first->setCurrentIndex(sports);
  // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user, so
  // the test sends it itself.
  emit first->activated(sports);
  EXPECT_EQ(model().comboSelection("组合框_一级分类"), sports);
  ASSERT_TRUE(processEventsUntil([&] { return second->count() == 9; }));
  EXPECT_EQ(second->itemText(0), "足球");
  EXPECT_EQ(second->itemText(8), "健身");
  // Each entry carries a number next to its text, and it is not the index: the entry at index 8
  // has 9.
  EXPECT_EQ(second->itemData(8).toLongLong(), 9);

  // 刷新分类 puts both back at their first entries.
  QTest::mouseClick(widget<QPushButton>("按钮4"), Qt::LeftButton);
  EXPECT_TRUE(processEventsUntil([&] { return first->currentText() == "军事" && second->count() == 1; }));
}

TEST_F(MainWindowTest, TheConsolePasswordBoxKeepsOnlyAHashAndShowsAMask) {
  open();
  ASSERT_TRUE(processEventsUntil([&] { return shell->loadersFinished(); }));
  auto* box = widget<QLineEdit>("编辑框_控制台密码");
  EXPECT_EQ(box->echoMode(), QLineEdit::Password);
  EXPECT_EQ(box->text(), "");

  box->setFocus();
  // The keys go in one by one without Return, so the password is not yet taken over and the model
  // must still be empty.
  QTest::keyClicks(box, "phone pw");
  EXPECT_EQ(model().text("编辑框_控制台密码"), "") << "nothing of the password while it is typed";
  QTest::keyClick(box, Qt::Key_Return);
  const std::string stored = model().text("编辑框_控制台密码");
  // The stored text is a hash, so it is tested by matching the password against it and not by
  // comparing strings.
  EXPECT_TRUE(console::passwordMatches("phone pw", stored)) << stored;
  // The box's text itself is replaced, so text() no longer gives back what was typed.
  EXPECT_EQ(box->text().toStdString(), "********");

  // Editing that leaves the mask as it is keeps the stored hash.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Return);
  // The mask must not be taken for a new password: hashing the eight asterisks would lock the
  // operator out.
  EXPECT_EQ(model().text("编辑框_控制台密码"), stored);
  // A hash from elsewhere (the settings file) shows as the mask; clearing the box removes the password.
  box->clearFocus();
  model().setText("编辑框_控制台密码", *console::hashPassword("other", 1000));
  EXPECT_TRUE(processEventsUntil([&] { return box->text() == "********"; }));
  box->setFocus();
  box->clear();
  QTest::keyClick(box, Qt::Key_Return);
  // An empty box means no password, so an empty text is stored and not the hash of an empty one.
  EXPECT_EQ(model().text("编辑框_控制台密码"), "");
}

TEST_F(MainWindowTest, MessageBoxesAreTitledAndOwnedByTheWindow) {
  open([](app::ShellContext&) {
    auto services = std::make_unique<QuietServices>();
    services->browserMessage = "请下载安装谷歌浏览器后再使用";
    return services;
  });
  QMessageBox* box = nullptr;
  // The same thread runs the events and clicks the button, so a box that held up this thread until
  // it was closed would hang the test. Finding it below the window already shows who owns it.
  ASSERT_TRUE(processEventsUntil([&] { return (box = window->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_EQ(box->parentWidget(), window.get());
  EXPECT_EQ(box->windowTitle(), "信息：");
  EXPECT_EQ(box->text(), "请下载安装谷歌浏览器后再使用");
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->standardButton(box->buttons()[0]), QMessageBox::Ok);
  box->buttons()[0]->click();
  // The box has to be deleted after the click, not just hidden, or it would still be found among
  // the window's children.
  EXPECT_TRUE(processEventsUntil([&] { return window->findChild<QMessageBox*>() == nullptr; }));
}

TEST_F(MainWindowTest, CloseButtonHidesSavesAndEnds) {
  open();
  widget<QLineEdit>("编辑框_视频间隔")->setText("66");
  // setText() does not emit textEdited(), the signal of an edit by the user, so it is sent by
  // hand.
  emit widget<QLineEdit>("编辑框_视频间隔")->textEdited("66");
  QTest::mouseClick(widget<QPushButton>("按钮26"), Qt::LeftButton);
  EXPECT_TRUE(window->isHidden());
  EXPECT_EQ(quitCodes, std::vector<int>{0});
  // Opened afresh from the disk, so the value must really have been written and not only be held
  // in memory.
  settings::IniFile ini(dir.file("data/setsoft.ini"));
  EXPECT_EQ(ini.value("编辑框", "编辑框_视频间隔").value_or(""), "66");
}

TEST_F(MainWindowTest, ClosingTheWindowSavesAndEnds) {
  open();
  window->close();
  EXPECT_EQ(quitCodes, std::vector<int>{0});
  EXPECT_TRUE(files::readFile(dir.file("data/setsoft.ini")).has_value());
}

// Where a control of the design belongs when the window is `growth` larger than its design size: the
// account list and its group box take the room, the controls under the list and the status bar move
// down, the status bar widens; everything else stays.
QRect placeWhenGrown(const form::FormModel& model, const ControlSpec& controlSpec, QSize growth) {
  QRect place(controlSpec.geometry.x, controlSpec.geometry.y, controlSpec.geometry.width,
              controlSpec.geometry.height);
  // adjusted() with zeros first keeps the upper left corner: at a growth of 574 x 330 the list
  // goes from 394 x 312 to 968 x 642.
  if (controlSpec.name == form::kAccountList || controlSpec.name == "分组框6")
    return place.adjusted(0, 0, growth.width(), growth.height());
  if (controlSpec.kind == ControlKind::StatusBar)
    return place.adjusted(0, 0, growth.width(), 0).translated(0, growth.height());
  const ControlSpec* list = model.controlSpec(form::kAccountList);
  // Under the list means in the same group box and starting at or below the list's lower edge;
  // both heights are relative to that box.
  if (controlSpec.parent == "分组框6" && controlSpec.geometry.y >= list->geometry.y + list->geometry.height)
    return place.translated(0, growth.height());
  return place;
}

// Every drawn control (tab pages aside, they cover their tab control) at its place for `growth`.
// `changed`: how many controls are expected away from their design places.
void expectPlaces(app::MainWindow& window, const form::FormModel& model, QSize growth, int changed) {
  int movedOrGrown = 0;
  for (const ControlSpec& controlSpec : model.design()) {
    QWidget* w = window.widgetFor(controlSpec.name);
    // Left out are the controls without a widget, the window, whose size is the cause and not the
    // result, and the tab pages.
    if (!w || w == &window || controlSpec.kind == ControlKind::TabPage) continue;
    SCOPED_TRACE(controlSpec.name);
    QRect expected = placeWhenGrown(model, controlSpec, growth);
    EXPECT_EQ(w->geometry(), expected);
    // Counts from the expected places, not the measured ones, so the number also checks that
    // placeWhenGrown() picks out the controls it should.
    if (expected.topLeft() != QPoint(controlSpec.geometry.x, controlSpec.geometry.y) ||
        expected.width() != controlSpec.geometry.width || expected.height() != controlSpec.geometry.height)
      ++movedOrGrown;
  }
  EXPECT_EQ(movedOrGrown, changed);
}

TEST_F(MainWindowTest, TheListAndTheStatusBarTakeTheRoomOfALargerWindow) {
  open();
  const QSize design = window->designSize();
  ASSERT_EQ(design, QSize(1026, 570));
  EXPECT_EQ(window->size(), design);
  EXPECT_EQ(window->minimumSize(), design);
  EXPECT_GT(window->maximumWidth(), 1600);
  // Taken before resizing, as the reference for how much the last part gains.
  const int lastPartAtDesign = window->statusPart(3)->width();
  const QRect tabsAtDesign = window->widgetFor("选择夹1")->geometry();

  window->resize(1600, 900);
  settle();
  ASSERT_EQ(window->size(), QSize(1600, 900));
  const QSize growth(1600 - 1026, 900 - 570);
  // The list, its group box, the five controls under the list and the status bar.
  expectPlaces(*window, model(), growth, 8);
  EXPECT_EQ(window->widgetFor("分组框6")->size(), QSize(408 + 574, 416 + 330));
  EXPECT_EQ(window->accountList()->size(), QSize(394 + 574, 312 + 330));
  // The status bar keeps its design margins to the window's edges; its last part takes the width.
  EXPECT_EQ(window->width() - window->statusBar()->geometry().right(), 1026 - (5 + 1020 - 1));
  // QRect::bottom() is the top plus the height minus 1, hence 477 + 20 - 1 = 496; the difference
  // of 74 must be the same at both sizes.
  EXPECT_EQ(window->height() - window->statusBar()->geometry().bottom(), 570 - (477 + 20 - 1));
  EXPECT_TRUE(processEventsUntil([&] { return window->statusPart(3)->width() == lastPartAtDesign + 574; }))
      << window->statusPart(3)->width();
  EXPECT_EQ(window->statusPart(0)->width(), 260);
  EXPECT_EQ(window->widgetFor("选择夹1")->geometry(), tabsAtDesign);
  // The list shows more of its columns.
  EXPECT_GT(window->accountList()->viewport()->width(), 394 + 500);

  // Only the width grows: nothing moves down.
  window->resize(1300, 570);
  settle();
  // 1300 - 1026 = 274. The list, its group box and the status bar widen; the controls under the
  // list move down by 0 and so do not count.
  expectPlaces(*window, model(), QSize(274, 0), 3);

  window->resize(design);
  settle();
  expectPlaces(*window, model(), QSize(0, 0), 0);

  // Smaller than the design it does not go.
  window->resize(800, 400);
  settle();
  EXPECT_EQ(window->size(), design);
  expectPlaces(*window, model(), QSize(0, 0), 0);
}

std::vector<int> columnWidths(QTreeWidget* list) {
  std::vector<int> widths;
  for (int i = 0; i < list->columnCount(); ++i) widths.push_back(list->columnWidth(i));
  return widths;
}

std::vector<int> designColumnWidths(const form::FormModel& model) {
  std::vector<int> widths;
  for (const auto& column : model.controlSpec(form::kAccountList)->columns) widths.push_back(column.width);
  return widths;
}

// Reads the file again on each call, so it shows what is on the disk at that moment; empty while
// the column has no entry.
std::optional<std::string> storedWidth(const std::string& settingsPath, int column) {
  return settings::IniFile(settingsPath)
      .value(settings::kColumnWidthSection,
             settings::ColumnWidthStore::keyOf(static_cast<std::size_t>(column)));
}

TEST_F(MainWindowTest, ColumnWidthsTheOperatorDragsAreKeptForTheNextStart) {
  open();
  QTreeWidget* list = window->accountList();
  QHeaderView* header = list->header();
  const std::string settingsPath = dir.file("data/setsoft.ini");
  // The expected numbers below build on the design widths, so a different start would make them
  // meaningless.
  ASSERT_EQ(columnWidths(list), designColumnWidths(model()));
  EXPECT_FALSE(storedWidth(settingsPath, 0));  // nothing is written before the operator drags

  // A drag of the border between the first two columns, 40 px to the right.
  ASSERT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
  const int border = header->sectionViewportPosition(1);
  const int middle = header->height() / 2;
  // One pixel before the border, where the header takes a press as the start of a resize and not
  // as a click on the title.
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border - 1, middle));
  // Four moves of 10 px end at border + 39, the point of the release, so the first column grows
  // from 50 to 90.
  for (int step = 1; step <= 4; ++step)
    QTest::mouseMove(header->viewport(), QPoint(border - 1 + step * 10, middle));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(border + 39, middle));
  ASSERT_EQ(list->columnWidth(0), 50 + 40);
  header->resizeSection(18, 300);  // as a drag of the last border does

  // The save follows a pause after the last drag, so the test waits for the column changed last
  // and then reads the others.
  ASSERT_TRUE(processEventsUntil([&] { return storedWidth(settingsPath, 18) == "300"; }));
  EXPECT_EQ(storedWidth(settingsPath, 0), "90");
  // This column was not dragged, yet its width is stored along with the changed ones.
  EXPECT_EQ(storedWidth(settingsPath, 1), "66");

  // A later drag, then the window is closed before the pause after it ends: the close keeps it.
  header->resizeSection(2, 200);
  window->close();
  // No event loop runs between close() and this line, so closing has to write the width itself.
  EXPECT_EQ(storedWidth(settingsPath, 2), "200");
  settings::IniFile saved(settingsPath);
  EXPECT_TRUE(saved.value("编辑框", "编辑框_视频间隔").has_value());  // the close's own save kept them both

  // The new window is built before the assignment destroys the old one. It is neither attached nor
  // shown, so its widths must already be set by the constructor.
  window = std::make_unique<app::MainWindow>(*shell);
  std::vector<int> expected = designColumnWidths(model());
  expected[0] = 90;
  expected[2] = 200;
  expected[18] = 300;
  EXPECT_EQ(columnWidths(window->accountList()), expected);
}

TEST_F(MainWindowTest, MissingOrUnusableStoredWidthsGiveTheDesignWidths) {
  // The settings file is written in GBK, as the program reads it. Columns 1 to 4 and 6 hold a
  // word, a width too small, one too large, a negative one and nothing.
  dir.write("data/setsoft.ini", text::toGbk("[编辑框]\r\n编辑框_视频间隔=90\r\n"
                                            "[列宽]\r\n列1=abc\r\n列2=5\r\n列3=2500\r\n列4=-80\r\n"
                                            "列5=150\r\n列6=\r\n"));
  open();
  std::vector<int> expected = designColumnWidths(model());
  // Only column 5 has a usable width; each bad entry costs its own column the stored value and no
  // other.
  expected[5] = 150;
  EXPECT_EQ(columnWidths(window->accountList()), expected);
  EXPECT_EQ(widget<QLineEdit>("编辑框_视频间隔")->text(), "90");
}

// The list's 下次发布 follows plan mode and the plan's settings as the operator changes them: an account
// without a video has no material, one whose day has no times is full, one with times shows its next.
TEST_F(MainWindowTest, NextPublicationFollowsThePlanSettings) {
  // The first account's directory gets a video, the second's only a picture, which does not count
  // as material.
  dir.write("data/list/100.json", R"({"昵称":"甲","素材目录":")" + dir.file("m100") + R"(","缓存id":"100"})");
  dir.write("data/list/101.json", R"({"昵称":"乙","素材目录":")" + dir.file("m101") + R"(","缓存id":"101"})");
  dir.write("m100/v.mp4", "video");
  dir.write("m101/cover.jpg", "");
  open();
  QTreeWidget* list = window->accountList();
  ASSERT_TRUE(processEventsUntil([&] { return shell->loadersFinished() && list->topLevelItemCount() == 2; }));
  // Column 20 is 下次发布; it stays empty while plan mode is off.
  auto next = [&](int row) { return list->topLevelItem(row)->text(20).toStdString(); };
  EXPECT_EQ(next(0), "");
  EXPECT_EQ(next(1), "");

  model().setText("编辑框_发布时段", "");
  // Without a random offset the time shown is exactly one of those set.
  model().setText("编辑框_随机偏移", "0");
  widget<QCheckBox>("选择框_按计划发布")->click();
  // Both rows are without text until plan mode is on, so a filled second row shows that the list
  // has been worked out.
  ASSERT_TRUE(processEventsUntil([&] { return next(1) == "无素材"; }));
  EXPECT_EQ(next(0), "今日已满");

  model().setText("编辑框_发布时段", "00:00 23:59");
  ASSERT_TRUE(processEventsUntil([&] { return next(0) != "今日已满"; }));
  // Which of the two is next depends on the time of day the test runs: usually 23:59, and 00:00
  // once that is past.
  EXPECT_TRUE(QRegularExpression("^(00:00|23:59)$").match(QString::fromStdString(next(0))).hasMatch())
      << next(0);
  EXPECT_EQ(next(1), "无素材");

  // The second click switches plan mode off again, and both cells must go back to empty.
  widget<QCheckBox>("选择框_按计划发布")->click();
  ASSERT_TRUE(processEventsUntil([&] { return next(0).empty() && next(1).empty(); }));
}

// A settings file of the version before the plan's columns holds 列0..列18: those widths come back, and
// the columns added since start at their design widths.
TEST_F(MainWindowTest, WidthsOfAnEarlierVersionKeepTheirColumnsAndTheNewOnesGetTheDesign) {
  std::string stored = "[列宽]\r\n";
  for (int column = 0; column <= 18; ++column)
    stored += "列" + std::to_string(column) + "=" + std::to_string(100 + column) + "\r\n";
  dir.write("data/setsoft.ini", text::toGbk(stored));
  open();
  std::vector<int> expected = designColumnWidths(model());
  ASSERT_EQ(expected.size(), 21u);
  // Columns 0 to 18 get 100 to 118, numbers that tell a shifted column at once; 19 and 20 keep the
  // design's widths.
  for (int column = 0; column <= 18; ++column) expected[static_cast<std::size_t>(column)] = 100 + column;
  EXPECT_EQ(columnWidths(window->accountList()), expected);
}

TEST_F(MainWindowTest, ScreenshotShowsTheWindow) {
  dir.write("data/list/100.json", R"({"昵称":"测试账号","素材目录":"/srv/素材","缓存id":"100"})");
  open();
  // Waits for the account's row, so that the picture shows a filled list.
  ASSERT_TRUE(processEventsUntil(
      [&] { return shell->loadersFinished() && window->accountList()->topLevelItemCount() == 1; }));
  QImage shot = window->grab().toImage();
  // Outside the test's temporary directory, so the picture is still there after the run.
  QDir().mkpath(VIDRELLA_ARTIFACT_DIR);
  QString path = QString(VIDRELLA_ARTIFACT_DIR) + "/main_window.png";
  ASSERT_TRUE(shot.save(path));
  // The picture is in device pixels and the window's size in logical ones, so they differ by the
  // screen's scale.
  EXPECT_EQ(shot.size(), window->size() * shot.devicePixelRatio());
  // Something is drawn: a window of one colour would mean the widgets are missing.
  QSet<QRgb> colours;
  // Every seventh pixel each way is enough: at 1026 x 570 that makes 147 x 82 samples.
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 10);
  std::cout << "screenshot: " << path.toStdString() << std::endl;
}

}  // namespace
}  // namespace vidrella::testing
