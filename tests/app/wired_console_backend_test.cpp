// The console's view of the program: the account list from the window model, the run's toggle on the
// UI thread, the console's actions in the journal, which the attempt readers pass over.

#include "app/wired_console_backend.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/file_util.h"
#include "form/control_names.h"
#include "journal/journal_files.h"
#include "run/run_controls.h"
#include "shell_fixture.h"
#include "temp_dir.h"

namespace vidrella::testing {
namespace {

using app::WiredConsoleBackend;

void addAccount(form::FormModel& model, const std::string& id, const std::string& nickname,
                const std::string& status, const std::string& today) {
  const int row = model.addRow();
  model.setCell(row, form::columns::kAccountId, id);
  model.setCell(row, 1, nickname);
  model.setCell(row, form::columns::kStatus, status);
  model.setCell(row, 6, today);
}

struct BackendFixture {
  BackendFixture() {
    qtApplication();
    addAccount(model, "101", "灰鹭", "等待发布", "2");
    addAccount(model, "102", "白鹭", "需要人工验证", "0");
    addAccount(model, "103", "苍鹭", "未登录", "1");
    model.setText(run::controls::kListGroup, "第 3 轮，共 3 个账号");
  }

  TempDir run;
  form::FormModel model;
  app::UiDispatcher uiThread;
  app::AccountBrowsersOfTheRun browsers;
  RealClock clock;
  std::vector<std::pair<bool, std::thread::id>> toggles;
  std::string refusal;
  WiredConsoleBackend backend{model,
                              run.path(),
                              uiThread,
                              [this](bool start) {
                                toggles.emplace_back(start, std::this_thread::get_id());
                                return refusal;
                              },
                              browsers,
                              clock};
};

TEST(WiredConsoleBackend, TheListAsTheWindowShowsItThoseNeedingAPersonFirst) {
  BackendFixture f;
  const console::ConsoleState state = f.backend.state();
  ASSERT_EQ(state.accounts.size(), 3u);
  EXPECT_EQ(state.accounts[0].cacheId, "102");
  EXPECT_EQ(state.accounts[0].personNeeded, "需要人工验证");
  EXPECT_EQ(state.accounts[1].cacheId, "103");
  EXPECT_EQ(state.accounts[1].personNeeded, "未登录");
  EXPECT_EQ(state.accounts[2].cacheId, "101");
  EXPECT_EQ(state.accounts[2].nickname, "灰鹭");
  EXPECT_EQ(state.accounts[2].status, "等待发布");
  EXPECT_EQ(state.accounts[2].publishedToday, "2");
  EXPECT_EQ(state.accounts[2].personNeeded, "");
  EXPECT_EQ(state.accounts[2].nextPublication, "") << "a list without the column shows nothing";
  EXPECT_FALSE(state.accounts[2].browserOpen);
  EXPECT_EQ(state.roundCaption, "第 3 轮，共 3 个账号");
  EXPECT_FALSE(state.running);
  EXPECT_EQ(state.runState, "开始");
  f.model.setText(run::controls::kStartButton, run::controls::kStopCaption);
  EXPECT_TRUE(f.backend.state().running);

  std::string why;
  EXPECT_EQ(f.backend.browsers().openLiveView("101", why), nullptr);
  EXPECT_EQ(why, "此账号没有打开的浏览器");
}

TEST(WiredConsoleBackend, StartAndStopGoThroughTheToggleOnTheUiThreadWithItsRefusal) {
  BackendFixture f;
  auto start = std::async(std::launch::async, [&] { return f.backend.startRun(); });
  ASSERT_TRUE(processEventsUntil(
      [&] { return start.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(start.get(), "");
  f.refusal = "没有可发布的视频";
  auto stop = std::async(std::launch::async, [&] { return f.backend.stopRun(); });
  ASSERT_TRUE(processEventsUntil(
      [&] { return stop.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(stop.get(), "没有可发布的视频");
  ASSERT_EQ(f.toggles.size(), 2u);
  EXPECT_TRUE(f.toggles[0].first);
  EXPECT_FALSE(f.toggles[1].first);
  EXPECT_EQ(f.toggles[0].second, std::this_thread::get_id()) << "on the UI thread";
}

TEST(WiredConsoleBackend, ActionsAreJournalledWithTheClientAndTheReportIsTheMenusPage) {
  BackendFixture f;
  f.backend.noteAction({"192.168.1.5", "click", "102", "press ok"});
  f.backend.noteAction({"192.168.1.5", "start", "", ""});
  std::string journal;
  for (const auto& entry : std::filesystem::directory_iterator(f.run.file("logs")))
    journal += f.run.read(f.run.relative(entry.path().string()));
  EXPECT_NE(journal.find(
                R"("kind":"console","id":"102","action":"click","client":"192.168.1.5","detail":"press ok")"),
            std::string::npos)
      << journal;
  std::vector<std::string> warnings;
  EXPECT_TRUE(journal::readJournal(f.run.file("logs"), {}, [&](const std::string& w) {
                warnings.push_back(w);
              }).empty());
  EXPECT_TRUE(warnings.empty());

  EXPECT_NE(f.backend.reportPage().find("<title>发布报告</title>"), std::string::npos);
  EXPECT_TRUE(f.run.exists("logs/report.html"));
  EXPECT_EQ(f.backend.evidenceFolder(), files::joinPath(f.run.file("logs"), "evidence"));
}

}  // namespace
}  // namespace vidrella::testing
