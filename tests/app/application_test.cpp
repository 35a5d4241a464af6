#include "app/application.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include "accounts/account_files.h"
#include "app/printed_run_log.h"
#include "common/file_util.h"
#include "form/control_names.h"
#include "shell_fixture.h"
#include "temp_dir.h"
#include "virtual_clock.h"

namespace vidrella::testing {
namespace {

using app::Application;

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() { qtApplication(); }

  // Builds the shell but does not start it, so a test can still change what the services answer.
  // The factory has run by the time this returns, which is why `services` can be used at once. A
  // second call would build the new shell before the old one is destroyed, so tests that loop
  // reset `shell` first.
  Application& make(app::CommandLine options = {}) {
    app::ProgramSetup setup;
    setup.options = std::move(options);
    setup.runDir = dir.path();
    setup.executable = VIDRELLA_EXECUTABLE;
    // The shell owns the services; the fixture keeps a bare pointer that is good only until
    // `shell` is reset or replaced.
    shell = std::make_unique<Application>(setup, [this](app::ShellContext& context) {
      auto made = std::make_unique<RecordingServices>(context, log);
      services = made.get();
      return made;
    });
    // Window and quit handler are in place before start, so messages and a quit during start-up
    // are recorded too. The handler only notes the code, and the test goes on after a quit.
    shell->attachUi(&ui);
    shell->onQuit([this](int code) { log.add("quit:" + std::to_string(code)); });
    return *shell;
  }

  std::vector<std::string> entries() const { return log.entries(); }
  // Index of the first entry that begins with the prefix, -1 when there is none. A bare "quit"
  // therefore matches any exit code, and "save:" any path.
  long position(const std::string& prefix) const {
    auto all = entries();
    auto it =
        std::find_if(all.begin(), all.end(), [&](const std::string& e) { return e.starts_with(prefix); });
    return it == all.end() ? -1 : it - all.begin();
  }

  // Members are destroyed in reverse order: the shell goes first, while the window, the log and
  // the directory it uses still exist.
  TempDir dir;
  EventLog log;
  RecordingUi ui{log};
  RecordingServices* services = nullptr;
  std::unique_ptr<Application> shell;
};

TEST_F(ShellTest, StartUpRunsItsStepsInOrder) {
  Application& app = make();
  app.start();
  const std::string settings = files::joinPath(files::joinPath(dir.path(), "data"), "setsoft.ini");
  auto all = entries();
  // The checks below index the first three entries, so a shorter list has to stop the test here.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0], "initBrowser");
  // The cover folder default is in place before the restore may replace it.
  EXPECT_EQ(all[1], "restore:" + settings + " cover=" + files::joinPath(dir.path(), "img"));
  // The caption is set between the restore and the browser check.
  EXPECT_EQ(all[2],
            std::string(
                "checkBrowser caption=Vidrella软件v1.6          按键盘 Ctrl + Alt + K  可以快速开始或停止"));
  EXPECT_EQ(app.settingsPath(), settings);
  EXPECT_TRUE(files::isDirectory(files::joinPath(files::joinPath(dir.path(), "data"), "list")));
  EXPECT_EQ(app.model().text("标签15"), dir.path() + "/");
  EXPECT_EQ(position("loadAccounts"), -1) << "the loaders wait for the start-up tick";
}

TEST_F(ShellTest, StartUpTickRunsBothLoadersOnceOnTheirOwnThreads) {
  Application& app = make();
  auto started = std::chrono::steady_clock::now();
  app.start();
  ASSERT_TRUE(processEventsUntil([&] { return app.loadersFinished(); }));
  auto elapsed = std::chrono::steady_clock::now() - started;
  // The lower bound proves that the loaders waited for the tick and did not begin inside start.
  EXPECT_GE(elapsed, std::chrono::milliseconds(950));
  EXPECT_EQ(log.count("loadAccounts"), 1);
  EXPECT_EQ(log.count("loadCategories"), 1);
  // The ids were written on the loaders' threads. The three checks together demand three different
  // threads: this one and one for each loader.
  EXPECT_NE(services->accountLoaderThread.load(), std::this_thread::get_id());
  EXPECT_NE(services->categoryLoaderThread.load(), std::this_thread::get_id());
  EXPECT_NE(services->accountLoaderThread.load(), services->categoryLoaderThread.load());
  // One shot: another second brings no second load, and the window's program goes on.
  processEventsUntil([] { return false; }, 1.3);
  // The condition above is never true, so events are served for the whole 1.3, long enough for a
  // repeating tick to show itself.
  EXPECT_EQ(log.count("loadAccounts"), 1);
  EXPECT_EQ(position("quit"), -1);
}

TEST_F(ShellTest, BrowserCheckMessageIsShownDuringStartUp) {
  Application& app = make();
  services->browserMessage = "请下载安装谷歌浏览器后再使用";
  app.start();
  // Entries 0 to 2 are initBrowser, restore and checkBrowser, so index 3 means the message follows
  // the check directly.
  EXPECT_EQ(position("message:请下载安装谷歌浏览器后再使用"), 3);
}

TEST_F(ShellTest, SetOptionsApplyAfterTheRestore) {
  app::CommandLine options;
  // Values come as text, also for check boxes: 假 unchecks the box.
  options.sets = {{"编辑框_视频间隔", "60"}, {"选择框_自动放弃", "假"}};
  Application& app = make(options);
  app.start();
  EXPECT_EQ(app.model().text("编辑框_视频间隔"), "60");
  EXPECT_FALSE(app.model().checked("选择框_自动放弃"));
}

TEST_F(ShellTest, CloseButtonHidesSavesAndQuitsOnce) {
  Application& app = make();
  app.start();
  app.activate("按钮26");
  // The second press and the window close after it must add nothing: one save and one quit in all.
  app.activate("按钮26");
  app.closeProgram(false);
  auto all = entries();
  long hide = position("hide"), save = position("save:"), quit = position("quit:");
  // Without this a missing hide would be -1 and still pass as earlier than the save.
  ASSERT_GE(hide, 0);
  EXPECT_LT(hide, save);
  EXPECT_LT(save, quit);
  EXPECT_EQ(all[static_cast<std::size_t>(quit)], "quit:0");
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& e) { return e.starts_with("save:"); }), 1);
  EXPECT_FALSE(app.hotKeyRegistered());
  // Once closing, the operator's other buttons do nothing.
  app.activate("开始");
  EXPECT_EQ(log.count("toggle"), 0);
}

TEST_F(ShellTest, WindowCloseSavesWithoutHiding) {
  Application& app = make();
  app.start();
  // With false the window is not hidden first; saving and quitting stay the same.
  app.closeProgram(false);
  EXPECT_EQ(position("hide"), -1);
  EXPECT_GE(position("save:"), 0);
  EXPECT_EQ(log.count("quit:0"), 1);
}

TEST_F(ShellTest, SaveButtonSavesThenConfirms) {
  Application& app = make();
  app.start();
  app.activate("按钮_保存账号");
  long save = position("save:");
  ASSERT_GE(save, 0);
  // The confirmation has to be the very next entry after the save, so nothing may come between
  // them.
  EXPECT_EQ(position("message:保存成功"), save + 1);
  EXPECT_EQ(position("quit"), -1);
}

TEST_F(ShellTest, SaveRefusesAMalformedPlanSettingNamingIt) {
  Application& app = make();
  app.start();
  // 两个 is not written as a number. The refusal comes before anything is saved, and its message
  // begins with the name of the box.
  app.model().setText("编辑框_每日上限", "两个");
  app.activate("按钮_保存账号");
  EXPECT_EQ(position("save:"), -1);
  EXPECT_EQ(position("message:保存成功"), -1);
  EXPECT_GE(position("message:编辑框_每日上限"), 0);
}

TEST_F(ShellTest, ButtonsLabelAndLinkReachTheirHandlers) {
  Application& app = make();
  app.start();
  app.activate("开始");
  app.activate("按钮3");
  app.activate("标签15");
  app.activate("超级链接框1");
  // This button arrives as a general command that carries its own name, unlike the four controls
  // before it.
  app.activate("按钮4");
  EXPECT_EQ(log.count("toggle"), 1);
  EXPECT_EQ(log.count("recommended"), 1);
  EXPECT_EQ(log.count("open:" + dir.path() + "/"), 1);
  EXPECT_EQ(log.count("open:https://www.google.com/intl/zh-CN/chrome/"), 1);
  EXPECT_EQ(log.count("command:按钮4"), 1);
}

TEST_F(ShellTest, HeadlessClosesAfterTheLoadersAsTheCloseButtonDoes) {
  app::CommandLine options;
  options.headless = true;
  Application& app = make(options);
  app.start();
  EXPECT_FALSE(app.hotKeyRegistered());
  ASSERT_TRUE(processEventsUntil([&] { return log.count("quit:0") == 1; }));
  EXPECT_LT(position("loadCategories"), position("save:"));
  EXPECT_LT(position("loadAccounts"), position("save:"));
}

TEST_F(ShellTest, HeadlessPracticeServesUntilClosed) {
  app::CommandLine options;
  options.headless = true;
  // Port 0 still counts as asking for the practice platform, which keeps the headless program from
  // closing after the loaders.
  options.practicePort = 0;
  Application& app = make(options);
  services->practiceUrl = "http://127.0.0.1:4567";
  app.start();
  EXPECT_EQ(app.platformUrl(), "http://127.0.0.1:4567");
  ASSERT_TRUE(processEventsUntil([&] { return app.loadersFinished(); }));
  // A quit set off by the loaders' end would come just after them, so events are served a little
  // longer before looking.
  processEventsUntil([] { return false; }, 0.3);
  EXPECT_EQ(position("quit"), -1);
  app.closeProgram();  // what SIGINT and SIGTERM do
  EXPECT_GE(position("save:"), 0);
  EXPECT_EQ(log.count("quit:0"), 1);
}

// Without the practice platform asked for, a run would go to the real platform: none is prepared.
TEST_F(ShellTest, PracticeThatCannotStartRunsNothingAndHeadlessEndsWithThree) {
  app::CommandLine options;
  options.headless = true;
  options.start = true;
  options.practicePort = 1;
  Application& app = make(options);
  app.start();
  EXPECT_GE(position("message:练习平台无法启动：port taken"), 0);
  EXPECT_TRUE(app.platformUrl().empty());
  ASSERT_TRUE(processEventsUntil([&] { return position("quit:") >= 0; }));
  EXPECT_EQ(log.count("quit:3"), 1);
  EXPECT_EQ(position("prepareRun"), -1);
  EXPECT_EQ(position("toggle"), -1);
  // Unlike the ordinary headless close, this ending saves nothing.
  EXPECT_EQ(position("save:"), -1);
}

TEST_F(ShellTest, PracticeThatCannotStartLeavesTheWindowOpenWithoutARun) {
  app::CommandLine options;
  options.start = true;
  options.practicePort = 1;
  Application& app = make(options);
  app.start();
  ASSERT_TRUE(processEventsUntil([&] { return app.loadersFinished(); }));
  // The failure lasts: a later press is refused with the same message as --start was.
  app.activate("开始");
  EXPECT_EQ(position("prepareRun"), -1);
  EXPECT_EQ(position("toggle"), -1);
  EXPECT_EQ(position("quit"), -1);
  EXPECT_EQ(log.count("message:练习平台无法启动：port taken，不能开始发布"), 2) << "at start and at 开始";
}

// What the command line asks but cannot be done ends the headless program with the reason, and the
// service is never called.
TEST_F(ShellTest, HeadlessCommandsThatCannotDoTheirJobEndWithTheReason) {
  // `quit` is the whole entry with its exit code, `message` may stand anywhere in an entry, and
  // `neverCalled` is the beginning of an entry that must be missing.
  struct Case {
    std::string what;
    std::function<void(app::CommandLine&)> ask;
    std::string quit;
    std::string message;
    std::string neverCalled;
  };
  // With the browser itself headless there is no window to log in through, which the second case
  // needs.
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  // Account 101 exists, so its login fails for want of a window, while 999 is really unknown.
  accounts::AccountFiles(dir.path()).create({"灰鹭", dir.file("m101"), "101"});
  const Case cases[] = {
      {"login of no such account", [](auto& o) { o.loginId = "999"; }, "quit:2", "账号 999 不存在", "login:"},
      {"login without a browser window", [](auto& o) { o.loginId = "101"; }, "quit:3", "没有窗口", "login:"},
      {"run of 0 videos",
       [](auto& o) {
         o.start = true;
         o.sets = {{"编辑框_单账号上传", "0"}};
       },
       "quit:2", "编辑框_单账号上传 为 0", "toggle"},
      {"check of an empty list", [](auto& o) { o.checkAccounts = true; }, "quit:1", "没有账号",
       "checkAccounts"},
  };
  for (const Case& c : cases) {
    // The old shell goes before the log is cleared, so nothing it records on its way out counts
    // for the next case.
    shell.reset();
    log.clear();
    app::CommandLine options;
    options.headless = true;
    c.ask(options);
    Application& app = make(options);
    app.start();
    ASSERT_TRUE(processEventsUntil([&] { return position("quit:") >= 0; })) << c.what;
    EXPECT_EQ(log.count(c.quit), 1) << c.what;
    auto all = entries();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& e) {
      return e.find(c.message) != std::string::npos;
    })) << c.what;
    EXPECT_EQ(position(c.neverCalled), -1) << c.what;
  }
}

// 编辑框_单账号上传 decides only with 选择框_切换账号 checked; unchecked, a turn is one video whatever it
// says, so 开始 (and the hot key, which presses it) and --start go ahead.
TEST_F(ShellTest, ARunOfZeroVideosIsRefusedOnlyWhenTheBoxCounts) {
  // An empty box and text that is no number are refused just like a plain 0, with the same
  // message.
  for (const char* perAccount : {"0", "", "三个"}) {
    SCOPED_TRACE(perAccount);
    shell.reset();
    log.clear();
    Application& app = make();
    app.start();
    app.model().setText("编辑框_单账号上传", perAccount);
    app.model().setChecked("选择框_切换账号", true);
    app.activate("开始");
    EXPECT_EQ(position("toggle"), -1);
    EXPECT_GE(position("message:编辑框_单账号上传 为 0"), 0);
    // Clearing drops the first refusal, so the check for no message at all speaks of the second
    // press only.
    log.clear();
    app.model().setChecked("选择框_切换账号", false);
    app.activate("开始");
    EXPECT_EQ(log.count("toggle"), 1);
    EXPECT_EQ(position("message:"), -1);
  }
  shell.reset();
  log.clear();
  Application& app = make();
  app.start();
  // The check box is left as it starts out; a count of 2 passes either way.
  app.model().setText("编辑框_单账号上传", "2");
  app.activate("开始");
  EXPECT_EQ(log.count("toggle"), 1);
}

TEST_F(ShellTest, StartFromTheCommandLineWithOneVideoATurnIgnoresTheVideosPerAccountBox) {
  app::CommandLine options;
  options.start = true;
  options.sets = {{"选择框_切换账号", "假"}, {"编辑框_单账号上传", "0"}};
  Application& app = make(options);
  app.start();
  ASSERT_TRUE(processEventsUntil([&] { return app.loadersFinished(); }));
  EXPECT_EQ(log.count("toggle"), 1);
  EXPECT_EQ(position("message:编辑框_单账号上传"), -1);
}

TEST_F(ShellTest, RestartWithTheExecutableGoneDoesNothing) {
  // Set up by hand because `make` always names the real executable; `services` stays null in this
  // test.
  app::ProgramSetup setup;
  setup.runDir = dir.path();
  setup.executable = dir.file("gone/vidrella");
  Application app(setup, [this](app::ShellContext& context) {
    return std::make_unique<RecordingServices>(context, log);
  });
  app.attachUi(&ui);
  app.onQuit([this](int code) { log.add("quit:" + std::to_string(code)); });
  app.start();
  app.activate("按钮1");
  // The restart must find out that the executable is missing before it begins to close, or the
  // operator would be left with no program.
  EXPECT_EQ(position("quit"), -1);
  EXPECT_EQ(position("save:"), -1);
  EXPECT_FALSE(app.closing());
}

// A nickname, a video's file name or a message may hold ESC, BEL or CR; printed raw on the headless
// program's terminal they would set its title, clear it or write over the line before.
TEST(HeadlessLines, ControlCharactersArePrintedEscapedAndTheLineStaysOneLine) {
  form::FormModel model;
  int row = model.addRow();
  model.setCell(row, form::columns::kAccountId, "101");
  model.setCell(row, form::columns::kNickname, "灰鹭\x1b]0;owned\a");
  VirtualClock clock;
  std::ostringstream printed;
  app::PrintedRunLog log(model, clock, printed);
  // The nickname is not passed in: the log finds it in the model's row for account 101.
  log.line("101", "上传 /素材/第一集\r\x1b[2K.mp4\t完成\n假的一行");
  std::string line = printed.str();
  // Only the end is compared. The tab stays as it is, the inner line break becomes a visible \n,
  // and the one real line break is the line's own.
  EXPECT_TRUE(line.ends_with(" 101 灰鹭\\x1b]0;owned\\a 上传 /素材/第一集\\r\\x1b[2K.mp4\t完成\\n假的一行\n"))
      << line;

  std::ostringstream err;
  // The old buffer must be put back before `err` is destroyed, or std::cerr would go on writing to
  // a dead one.
  std::streambuf* kept = std::cerr.rdbuf(err.rdbuf());
  app::HeadlessUi().showMessage("无法移到回收站：\n第一集\x1b[31m.mp4");
  std::cerr.rdbuf(kept);
  // A message to the operator keeps its line breaks, unlike a run line; only the ESC is escaped.
  EXPECT_EQ(err.str(), "信息：无法移到回收站：\n第一集\\x1b[31m.mp4\n");
}

}  // namespace
}  // namespace vidrella::testing
