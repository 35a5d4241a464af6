// After a person's step the run goes on by itself: a verification left open for a person and solved
// there (the puzzle page went on to the add-video page) is the page the account's next turn publishes
// on, without another browser; one the person closed meanwhile is replaced by a fresh browser, not a
// failure. The scheduler with the real publish session, the scripted browser and virtual time.

#include <deque>

#include "publish_fixture.h"
#include "run/material_source.h"
#include "run/upload_scheduler.h"

namespace vidrella::publish::testing {
namespace {

// Hands out the account's one video until it is disposed of.
class OneVideo : public run::MaterialSource {
 public:
  std::deque<std::string> videos;
  std::string folderFor(std::string_view folder) override { return std::string(folder); }
  std::string pick(std::string_view, const run::PickRequest&) override {
    return videos.empty() ? std::string() : videos.front();
  }
  void prepareCover(std::string_view) override {}
  void dispose(std::string_view path) override {
    if (!videos.empty() && videos.front() == path) videos.pop_front();
  }
};

class PersonStepTest : public PublishFixture {
 protected:
  PersonStepTest() {
    form_.setChecked(run::controls::kLoop, false);
    material_.videos.push_back(video("day1"));
  }

  void runOnce() {
    run::RunBoard board(form_, nullptr);
    std::stop_source stop;
    run::UploadScheduler({board, clock_, driver_, material_, session_, nullptr, {}, nullptr, &memory_}, 0)
        .run(stop.get_token());
  }

  // The first run meets the puzzle: the account's turn ends and leaves its browser for a person.
  int runIntoAVerification() {
    followAddresses_ = false;
    driver_.script("getPageUrl", {std::string(kBase) + "/security/check?from=addvideo"});
    driver_.script("getElementText", "body", {"安全验证 请拖动滑块完成拼图验证"});
    runOnce();
    EXPECT_EQ(form_.cellOfRow(run::columns::kAccountId, "101", run::columns::kStatus), "需要人工验证");
    std::optional<run::LeftBrowser> left = memory_.takeLeftBrowser("101");
    EXPECT_TRUE(left.has_value());
    if (!left) return 0;
    memory_.leaveBrowser("101", *left);
    return left->page;
  }

  // The person solved it: the page is the platform's add-video page, ready for a file.
  void solvedByAPerson() {
    driver_.script("getElementText", "body", {""});
    driver_.script("getPageUrl", {std::string(kBase) + "/mpfe/v3/main/news/addvideo"});
    scriptReadyPage();
    followAddresses_ = true;
  }

  // The pages the video was handed to (the cover goes through a file input too).
  std::vector<int> uploadPages() const {
    std::vector<int> pages;
    for (const auto& call : driver_.callsOf("setUploadFile"))
      if (call.args.front().ends_with(".mp4")) pages.push_back(call.page);
    return pages;
  }

  OneVideo material_;
  run::RunMemory memory_;
};

TEST_F(PersonStepTest, TheNextTurnPublishesOnThePageThePersonSolved) {
  int puzzlePage = runIntoAVerification();
  ASSERT_GT(puzzlePage, 0);
  solvedByAPerson();
  runOnce();
  EXPECT_TRUE(material_.videos.empty()) << "published and disposed of";
  EXPECT_EQ(driver_.callsOf("launchBrowser").size(), 1u) << "no other browser on the profile";
  EXPECT_EQ(uploadPages(), std::vector<int>{puzzlePage});
}

TEST_F(PersonStepTest, ABrowserThePersonClosedIsReplacedByAFreshOne) {
  int puzzlePage = runIntoAVerification();
  ASSERT_GT(puzzlePage, 0);
  (void)driver_.closeBrowser(puzzlePage);
  solvedByAPerson();
  runOnce();
  EXPECT_TRUE(material_.videos.empty()) << "published and disposed of";
  ASSERT_EQ(driver_.callsOf("launchBrowser").size(), 2u);
  ASSERT_EQ(uploadPages().size(), 1u);
  EXPECT_NE(uploadPages().front(), puzzlePage);
  EXPECT_FALSE(memory_.takeLeftBrowser("101").has_value());
}

}  // namespace
}  // namespace vidrella::publish::testing
