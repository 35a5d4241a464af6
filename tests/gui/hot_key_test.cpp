// Ctrl+Alt+K through a real X server: the key is sent with xdotool while a window of another client has
// the focus, and it reaches the run toggle.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "app/application.h"
#include "desktop/hot_key.h"
#include "gui_fixture.h"
#include "temp_dir.h"
#include "xvfb_server.h"

namespace vidrella::testing {
namespace {

class CountingToggle : public app::Services {
 public:
  explicit CountingToggle(std::atomic<int>& toggles) : toggles_(toggles) {}
  void toggleRun() override { ++toggles_; }

 private:
  std::atomic<int>& toggles_;
};

class HotKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    guiApplication();
    server_ = new XvfbServer();
    if (server_->running()) setenv("DISPLAY", server_->display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->running()) << server_->error(); }

  static int sendKeys(const std::string& keys) {
    return runTool({"xdotool", "key", "--clearmodifiers", keys});
  }

  static XvfbServer* server_;
};

XvfbServer* HotKeyTest::server_ = nullptr;

TEST_F(HotKeyTest, CtrlAltKReachesTheToggleWhileAnotherWindowHasTheFocus) {
  OtherWindow other(server_->display());
  ASSERT_TRUE(processEventsUntil([&] { return other.hasFocus(); }, 120));

  TempDir dir;
  std::atomic<int> toggles{0};
  app::ProgramSetup setup;
  setup.runDir = dir.path();
  app::Application shell(setup,
                         [&](app::ShellContext&) { return std::make_unique<CountingToggle>(toggles); });
  shell.onQuit([](int) {});
  shell.start();
  ASSERT_TRUE(shell.hotKeyRegistered());

  ASSERT_EQ(sendKeys("ctrl+alt+k"), 0) << "xdotool missing? scripts/setup-debian.sh installs it";
  EXPECT_TRUE(processEventsUntil([&] { return toggles == 1; }));
  EXPECT_TRUE(other.hasFocus());
  EXPECT_EQ(other.keyPressesReceived(), 2) << "Ctrl and Alt reach the window, K goes to the hot key";

  // With NumLock and CapsLock on, X counts them as modifiers; the key still works.
  ASSERT_EQ(sendKeys("Num_Lock"), 0);
  ASSERT_EQ(sendKeys("Caps_Lock"), 0);
  ASSERT_EQ(sendKeys("ctrl+alt+k"), 0);
  EXPECT_TRUE(processEventsUntil([&] { return toggles == 2; }));
  sendKeys("Num_Lock");
  sendKeys("Caps_Lock");

  // Plain K or Ctrl+K is not the hot key.
  sendKeys("k");
  sendKeys("ctrl+k");
  processEventsUntil([] { return false; }, 0.3);
  EXPECT_EQ(toggles, 2);

  // A second program cannot take the combination while it is held.
  desktop::GlobalHotKey rival;
  EXPECT_FALSE(rival.registerCtrlAlt('K', [] {}));

  // Closing releases it: the key no longer toggles, and another program may now have it.
  shell.closeProgram();
  EXPECT_FALSE(shell.hotKeyRegistered());
  sendKeys("ctrl+alt+k");
  processEventsUntil([] { return false; }, 0.3);
  EXPECT_EQ(toggles, 2);
  std::atomic<int> rivalPresses{0};
  ASSERT_TRUE(rival.registerCtrlAlt('K', [&] { ++rivalPresses; }));
  sendKeys("ctrl+alt+k");
  EXPECT_TRUE(processEventsUntil([&] { return rivalPresses == 1; }));
  rival.release();
}

TEST_F(HotKeyTest, UnavailableWithoutADisplay) {
  std::string saved = getenv("DISPLAY");
  setenv("DISPLAY", ":59999", 1);
  desktop::GlobalHotKey key;
  EXPECT_FALSE(key.registerCtrlAlt('K', [] {}));
  EXPECT_FALSE(key.registered());
  key.release();  // harmless
  setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace vidrella::testing
