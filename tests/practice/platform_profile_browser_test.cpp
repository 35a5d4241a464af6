// A platform that changed its page, as the practice platform's "renamed" variant serves it: publishing
// with the built-in profile fails with "element not found" at the publish step, and succeeds once the
// profile names the new classes, without any other change.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser/cdp_browser_driver.h"
#include "form/control_names.h"
#include "form/form_model.h"
#include "headless_browser.h"
#include "practice/practice_server.h"
#include "publish/category_catalog.h"
#include "publish/login_setup.h"
#include "publish/publish_session.h"
#include "run/run_board.h"
#include "run/turn_timing.h"
#include "temp_dir.h"

namespace vidrella::publish {
namespace {

namespace columns = form::columns;
using namespace std::chrono_literals;

// One server in the "renamed" variant, one driver and one form row for account 101 serve the whole
// test. Between two publishWith calls just the profile and the name of the material change, so a
// different outcome can be put down to the profile.
class RenamedPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(vidrella::testing::kChromium)) GTEST_SKIP() << "no Chromium on this machine";
    practice::PracticeOptions options;
    options.autoLogin = true;
    options.processingTime = 300ms;
    options.pageVariant = "renamed";
    server_ = std::make_unique<practice::PracticeServer>(dir_.file("run/practice"), options);
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(driver_.initBrowser(vidrella::testing::kChromium, nullptr));
    int row = form_.addRow();
    form_.setCell(row, columns::kAccountId, "101");
    CategoryCatalog(form_).fillFirstLevel();
  }

  // Makes one publishing attempt with a LoginSetup and a PublishSession built for the given
  // profile. The name becomes both file names, "day1" giving m/day1.mp4 and m/day1.jpg, and is
  // later expected as the publication's title.
  run::PublishOutcome publishWith(const PlatformProfile& profile, const std::string& name) {
    PlatformAddress platform = platformAddress(profile, server_->baseUrl());
    LoginSetup login({driver_, clock_, dir_.file("run"), platform, {}, {}, profile});
    PublishSession session({form_, driver_, clock_, login, platform, dir_.file("run"), profile});
    std::string video = dir_.write("m/" + name + ".mp4", std::string(20000, 'v'));
    dir_.write("m/" + name + ".jpg", "jpeg");
    run::AccountTurn turn("101", 1, 0);
    run::RunBoard board(form_, nullptr);
    // The lambda in the attempt captures giveUp by reference, so giveUp has to outlive the publish
    // call.
    run::GiveUpCheck giveUp(turn, driver_, {});
    run::Attempt attempt{turn, video, [&giveUp] { return giveUp(); }, {}};
    run::PublishOutcome outcome = session.publish(attempt, board);
    // The page is closed after a failed attempt too, so that the next call does not start with the
    // browser of the last one still open.
    if (turn.page() > 0) driver_.closeBrowser(turn.page());
    return outcome;
  }

  vidrella::testing::TempDir dir_;
  form::FormModel form_;
  RealClock clock_{0.2};
  std::unique_ptr<practice::PracticeServer> server_;
  browser::CdpBrowserDriver driver_{vidrella::testing::headlessConfig()};
};

TEST_F(RenamedPageTest, EditingTheProfileAloneMakesPublishingWorkAgain) {
  run::PublishOutcome before = publishWith(PlatformProfile{}, "day1");
  EXPECT_FALSE(before.published);
  EXPECT_EQ(before.reason, run::FailureReason::ElementNotFound);
  EXPECT_EQ(before.step, "submitPublication");
  // The failed attempt must leave nothing behind; otherwise the count of 1 at the end would not
  // prove that "day2" went through.
  EXPECT_TRUE(server_->publications().empty());

  // Starts from the built-in profile and replaces three selectors. The remaining ones stay as they
  // are and still have to match the renamed page.
  PlatformProfile edited;
  edited.titleInput = {".video-title-field"};
  edited.progress = {".upload-progress"};
  edited.publishButton = {".submit-button.active"};
  run::PublishOutcome after = publishWith(edited, "day2");
  EXPECT_TRUE(after.published) << run::reasonText(after.reason) << " @ " << after.step << ": " << after.detail;
  ASSERT_EQ(server_->publications().size(), 1u);
  EXPECT_EQ(server_->publications().front().title, "day2");
}

}  // namespace
}  // namespace vidrella::publish
