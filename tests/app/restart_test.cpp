// Restart through the real program: the shell ends without saving, and a detached helper starts the
// executable again with the same data folder; close saves.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/application.h"
#include "app/instance_lock.h"
#include "common/file_util.h"
#include "eventually.h"
#include "program_runner.h"
#include "settings/ini_file.h"
#include "shell_fixture.h"
#include "temp_dir.h"

namespace vidrella::testing {
namespace {

// The order of directory entries is unspecified, so the result can be compared directly only when
// a single name is expected.
std::vector<std::string> topLevelEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// The test plays the program being replaced: it holds the instance lock while a shell in this
// process is told to restart, checks that the new program waits, then lets go of the lock and
// follows the new program until it exits.
TEST(Restart, StartsOneNewInstanceWithoutSavingAndLeavesNoFileBehind) {
  qtApplication();
  // The new program is started by a detached helper and is no child of this test. As subreaper the
  // test process inherits such orphans, which lets it collect the exit code later.
  becomeSubreaper();
  // The 0 keeps a platform that the caller has already chosen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TempDir dir;
  app::ProgramSetup setup;
  setup.runDir = dir.path();
  setup.executable = VIDRELLA_EXECUTABLE;
  setup.arguments = {"--data-dir", dir.path()};
  std::vector<int> quits;
  // The data folder is held as by the program being replaced, still ending when the new one starts.
  files::ensureDirectory(dir.file("data"));
  app::InstanceLockAttempt replaced = app::InstanceLock::acquire(app::instanceLockFile(dir.path()));
  ASSERT_TRUE(replaced.lock) << replaced.problem;
  {
    app::Application shell(setup);
    shell.onQuit([&](int code) { quits.push_back(code); });
    shell.start();
    // This edit is the marker for saving: it must appear neither in a settings file now nor in the
    // new instance later.
    shell.model().setText("编辑框_视频间隔", "77");
    shell.activate("按钮1");
    EXPECT_EQ(quits, std::vector<int>{0});
    EXPECT_TRUE(shell.closing());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("data/setsoft.ini"))) << "restart does not save";
  EXPECT_TRUE(processesWithArgument(dir.path()).empty()) << "the helper waits before starting";

  std::vector<pid_t> running;
  ASSERT_TRUE(processEventsUntil([&] {
    running = processesWithArgument(dir.path());
    return !running.empty();
  }));
  // The condition never holds, so this is a plain pause of 1.5 seconds with the event loop
  // running. It gives a program that ignores the lock time to show itself.
  processEventsUntil([] { return false; }, 1.5);
  EXPECT_EQ(processesWithArgument(dir.path()), running) << "the new program waits for the one it replaces";
  ASSERT_EQ(running.size(), 1u);
  pid_t pid = running[0];
  // Destroying the lock releases it, which is what the waiting program needs to go on.
  replaced.lock.reset();
  // The lock file holds its owner's process id and a newline, for example "4242\n", so this text
  // shows that the new program now has the lock.
  ASSERT_TRUE(
      eventually([&] { return readText(app::instanceLockFile(dir.path())) == std::to_string(pid) + "\n"; }));
  processEventsUntil([] { return false; }, 1.5);
  char exe[4096] = {};
  // readlink() writes no terminating null. The zeroed buffer and the one byte held back supply it.
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::filesystem::path(exe).filename(), "vidrella");
  EXPECT_EQ(topLevelEntries(dir.path()), std::vector<std::string>{"data"});

  // The new instance closes on SIGTERM as by its close button: it saves what it shows.
  kill(pid, SIGTERM);
  EXPECT_EQ(waitForExit(pid, kProgramHangSeconds), 0);
  settings::IniFile ini(dir.file("data/setsoft.ini"));
  // 80 is what the new instance showed without a settings file to restore from; 77 would mean that
  // the edit survived the restart.
  EXPECT_EQ(ini.value("编辑框", "编辑框_视频间隔").value_or("<missing>"), "80");
}

TEST(Restart, CloseSavesWhatTheOperatorChanged) {
  qtApplication();
  TempDir dir;
  app::ProgramSetup setup;
  setup.runDir = dir.path();
  setup.executable = VIDRELLA_EXECUTABLE;
  app::Application shell(setup);
  shell.onQuit([](int) {});
  shell.start();
  shell.model().setText("编辑框_视频间隔", "77");
  // Choosing one radio button clears the other of its group, and both states are saved: 真 for 移动
  // and 假 for 删除.
  shell.model().setChecked("单选框_移动", true);
  shell.activate("按钮26");
  settings::IniFile ini(dir.file("data/setsoft.ini"));
  EXPECT_EQ(ini.value("编辑框", "编辑框_视频间隔").value_or(""), "77");
  EXPECT_EQ(ini.value("单选框", "单选框_移动").value_or(""), "真");
  EXPECT_EQ(ini.value("单选框", "单选框_删除").value_or(""), "假");
  // Only the presence is checked: a control that nobody touched is saved as well.
  EXPECT_TRUE(ini.value("组合框", "组合框_一级分类").has_value());
}

}  // namespace
}  // namespace vidrella::testing
