// The evidence of a publication the platform never confirmed: the practice platform refuses it, in a
// real headless Chromium driven by the program's browser driver and publishing session; the journal's
// record points at a folder with the page's screenshot, address, HTML and status texts, and the cap
// holds.

#include <gtest/gtest.h>

#include <filesystem>

#include "accounts/account_files.h"
#include "common/file_util.h"
#include "form/form_model.h"
#include "headless_browser.h"
#include "journal/run_journal.h"
#include "practice/page_assets.h"
#include "practice/practice_server.h"
#include "publish/category_catalog.h"
#include "publish/login_setup.h"
#include "publish/publish_session.h"
#include "run/material_source.h"
#include "run/run_controls.h"
#include "temp_dir.h"

namespace vidrella::journal {
namespace {

using namespace std::chrono_literals;

// Hands out each video once, in order; disposal keeps the files.
class KeptMaterial : public run::MaterialSource {
 public:
  std::vector<std::string> videos;
  std::size_t next = 0;
  std::string folderFor(std::string_view folder) override { return std::string(folder); }
  std::string pick(std::string_view, const run::PickRequest&) override {
    return next < videos.size() ? videos[next++] : std::string();
  }
  void prepareCover(std::string_view) override {}
  void dispose(std::string_view) override {}
};

TEST(PracticeEvidence,
     ARefusedPublicationIsUnconfirmedAndLeavesAScreenshotTheAddressTheHtmlAndTheStatusTexts) {
  if (!std::filesystem::exists(testing::kChromium)) GTEST_SKIP() << "no Chromium on this machine";
  testing::TempDir dir;
  practice::PracticeOptions options;
  options.autoLogin = true;
  options.refusePublication = true;
  options.processingTime = 100ms;
  options.uploadBytesPerSecond = 0;
  practice::PracticeServer server(dir.file("practice"), options);
  ASSERT_TRUE(server.start());

  browser::CdpBrowserDriver driver(testing::headlessConfig());
  ASSERT_TRUE(driver.initBrowser(testing::kChromium, nullptr).value());
  driver.setWorkDirectory(dir.path());
  RealClock clock(0.05);
  form::FormModel form;
  form.setChecked(run::controls::kLoop, false);
  form.setText(run::controls::kVideosPerAccount, "2");
  publish::CategoryCatalog(form).fillFirstLevel();
  accounts::AccountFiles(dir.path()).create({"自动获取", dir.file("m"), "101"});
  int row = form.addRow();
  form.setCell(row, run::columns::kNickname, "自动获取");
  form.setCell(row, run::columns::kAccountId, "101");
  KeptMaterial material;
  for (std::string name : {"被拒绝的视频", "又被拒绝的视频"}) {
    material.videos.push_back(dir.write("m/" + name + ".mp4", std::string(30000, 'v') + name));
    dir.write("m/" + name + ".jpg", std::string(practice::pageAsset("sample-cover.jpg").value_or("")));
  }

  publish::PlatformAddress platform{server.baseUrl()};
  publish::LoginSetup login({driver, clock, dir.path(), platform, {1280, 800}, nullptr});
  publish::PublishSession session({form, driver, clock, login, platform, dir.path()});
  StatusHistory statuses;
  RunJournal journal({dir.path(), clock, driver, &statuses, [] { return 1; }, nullptr, nullptr});
  run::RunBoard board(form, &statuses);
  std::stop_source stop;
  run::UploadScheduler({board, clock, driver, material, session, &journal, {}, &journal.repeats()}, 0)
      .run(stop.get_token());
  (void)driver.closeAllBrowsers();

  // The button was clicked and the platform's first page never came: the program cannot tell whether
  // the videos went out, so they are unconfirmed, each with its evidence.
  std::vector<JournalRecord> failed;
  for (auto& r : readJournal(logsFolder(dir.path())))
    if (r.result == AttemptResult::Unconfirmed) failed.push_back(r);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_TRUE(server.publications().empty());
  const JournalRecord& last = failed.back();
  EXPECT_TRUE(last.reason == run::FailureReason::FirstPageNotReached ||
              last.reason == run::FailureReason::Dialog)
      << run::reasonKey(last.reason);
  EXPECT_EQ(last.step, "submitPublication");
  ASSERT_FALSE(last.evidence.empty());
  std::string png = files::readFile(files::joinPath(last.evidence, "screenshot.png")).value_or("");
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(files::readFile(files::joinPath(last.evidence, "url.txt")).value_or("").find(server.baseUrl()),
            std::string::npos);
  EXPECT_NE(
      files::readFile(files::joinPath(last.evidence, "page.html")).value_or("").find("平台暂时无法受理"),
      std::string::npos);
  EXPECT_NE(
      files::readFile(files::joinPath(last.evidence, "status.txt")).value_or("").find("submitPublication"),
      std::string::npos);
  // The cap of one folder: the first attempt's folder is gone.
  EXPECT_EQ(EvidenceKeeper(logsFolder(dir.path())).folders(), std::vector<std::string>{last.evidence});
  EXPECT_FALSE(std::filesystem::exists(files::toFsPath(failed.front().evidence)));
}

}  // namespace
}  // namespace vidrella::journal
