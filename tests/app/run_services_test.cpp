// The run's services with the scripted browser: login setups of several accounts run side by side, and
// the health check is refused while a run is on.

#include "app/run_services.h"

#include <gtest/gtest.h>

#include "accounts/account_files.h"
#include "eventually.h"
#include "run/run_controls.h"
#include "scripted_browser_driver.h"
#include "temp_dir.h"

namespace vidrella::app {
namespace {

class RunServicesTest : public ::testing::Test {
 protected:
  RunServicesTest() {
    for (std::string id : {"101", "102"}) {
      accounts::AccountFiles(dir_.path()).create({"自动获取", dir_.file("m" + id), id});
      int row = model_.addRow();
      model_.setCell(row, run::columns::kNickname, "自动获取");
      model_.setCell(row, run::columns::kAccountId, id);
    }
    driver_.script("getElementText", ".user-name", {"灰鹭"});  // the page never shows its marker
  }

  std::string nickname(const std::string& id) const {
    return model_.cellOfRow(run::columns::kAccountId, id, run::columns::kNickname).value_or("?");
  }

  vidrella::testing::TempDir dir_;
  form::FormModel model_;
  browser::ScriptedBrowserDriver driver_;
  std::vector<std::string> tellings_;
  std::mutex tellingsMutex_;
  RunServices services_{{model_, driver_, dir_.path(), 0.05,
                         publish::PlatformAddress{"http://127.0.0.1:8000"}, publish::ScreenSize{}, nullptr,
                         [this](std::string_view text) {
                           std::lock_guard lock(tellingsMutex_);
                           tellings_.emplace_back(text);
                         }}};
};

TEST_F(RunServicesTest, TwoLoginSetupsBothReadTheirNicknames) {
  services_.startLoginSetup("101");  // still waiting for its page when the second one starts
  services_.startLoginSetup("102");
  // The row is written before the account file, so both are waited for.
  auto stored = [this](const std::string& id) {
    return accounts::AccountFiles::readForList({dir_.file("data/list/" + id + ".json"), id}).nickname;
  };
  EXPECT_TRUE(vidrella::testing::eventually(
      [&] {
        return nickname("101") == "灰鹭" && nickname("102") == "灰鹭" && stored("101") == "灰鹭" &&
               stored("102") == "灰鹭";
      },
      std::chrono::minutes(2)))
      << nickname("101") << " " << nickname("102") << " " << stored("101") << " " << stored("102");
}

// A run's turns own their accounts' browsers and 状态 cells: the check would close the one and overwrite
// the other.
TEST_F(RunServicesTest, HealthCheckIsRefusedWhileARunIsOn) {
  model_.setChecked(run::controls::kLoop, true);  // the run goes on until it is stopped
  services_.controller().toggle();
  ASSERT_TRUE(services_.controller().running());
  bool told = false;
  EXPECT_FALSE(services_.startHealthCheck([&](const auto&) { told = true; }));
  services_.controller().toggle();
  services_.controller().waitForWorker();
  EXPECT_FALSE(told);
  std::lock_guard lock(tellingsMutex_);
  EXPECT_EQ(tellings_, std::vector<std::string>{std::string(kNoHealthCheckDuringRun)});
  EXPECT_TRUE(driver_.callsOf("launchBrowser").empty());
}

}  // namespace
}  // namespace vidrella::app
