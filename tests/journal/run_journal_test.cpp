// The journal of runs of the scheduler and the real publishing session with the scripted browser in
// virtual time: every field of the records, the never-twice check (a renamed copy elsewhere, a file
// that cannot be deleted, a crash after the publish button), the evidence and its cap, the columns.

#include <algorithm>
#include <filesystem>
#include <map>

#include "../publish/publish_fixture.h"
#include "common/file_util.h"
#include "common/sha256.h"
#include "journal/journal_columns.h"
#include "journal/journal_report.h"
#include "journal/published_index.h"
#include "journal/run_journal.h"
#include "publish/category_catalog.h"
#include "run/upload_scheduler.h"

namespace vidrella::journal {
namespace {

using publish::testing::PublishFixture;

// Hands out the videos of a list in order; disposal deletes the file, unless the file is "held open".
class ListMaterial : public run::MaterialSource {
 public:
  // Paths in the order they are handed out; a test can swap the list between two runs.
  std::vector<std::string> videos;
  std::vector<std::string> disposed;
  // When false, dispose() still notes the path but leaves the file, so pick() offers the same
  // video at the next attempt.
  bool deletable = true;

  std::string folderFor(std::string_view folder) override { return std::string(folder); }
  // Gives the first listed video whose file is still on disk, so deleting a video is what moves
  // the list on. An empty string means that none is left, which the journal records as NoVideo.
  std::string pick(std::string_view, const run::PickRequest&) override {
    for (const auto& v : videos)
      if (std::filesystem::exists(files::toFsPath(v))) return v;
    return {};
  }
  void prepareCover(std::string_view) override {}
  // The path is noted before the deletable check, so disposed counts requests for disposal and not
  // deletions.
  void dispose(std::string_view path) override {
    disposed.emplace_back(path);
    if (!deletable) return;
    std::error_code ec;
    // The overload with an error code does not throw, so a file that will not go cannot end the
    // run here.
    std::filesystem::remove(files::toFsPath(path), ec);
  }
};

class RunJournalTest : public PublishFixture {
 protected:
  // The status history must exist before makeJournal(), which passes its raw pointer on. Filling
  // the first category level gives a test entries to select from.
  RunJournalTest() {
    form_.setChecked(run::controls::kLoop, false);
    form_.setText(run::controls::kVideosPerAccount, "3");
    publish::CategoryCatalog(form_).fillFirstLevel();
    statuses_ = std::make_unique<StatusHistory>();
    journal_ = makeJournal();
  }

  // Builds a journal over the same folder as the ones before it. What a new one knows of earlier
  // runs comes from the files, so calling this again stands for a new start. The cap on evidence
  // folders is captured by value and handed over as a function.
  std::unique_ptr<RunJournal> makeJournal(int cap = 200) {
    return std::make_unique<RunJournal>(
        RunJournalParts{dir_.path(), clock_, driver_, statuses_.get(), [cap] { return cap; },
                        [this](const AccountFigures& figures) { showFigures(form_, figures); },
                        [this](const std::string& w) { warnings_.push_back(w); }});
  }

  // Each call makes its own board and scheduler, while driver, material and status history carry
  // over. The journal goes in twice, as the journal itself and through repeats() as the
  // never-twice check, so a test that wants a restarted journal must replace journal_ before
  // calling this.
  void runScheduler() {
    run::RunBoard board(form_, statuses_.get());
    run::UploadScheduler scheduler(
        {board, clock_, driver_, material_, session_, journal_.get(), {}, &journal_->repeats()}, 0);
    scheduler.run(stop_.get_token());
  }

  // A video with its cover and bytes of its own.
  std::string clip(const std::string& name, const std::string& bytes) {
    // The cover shares the video's name apart from the extension. Different bytes matter because
    // publications are recognised by SHA-256: two clips with equal bytes would count as one video.
    dir_.write("m/" + name + ".jpg", "jpeg");
    return dir_.write("m/" + name + ".mp4", bytes);
  }

  std::vector<JournalRecord> records() { return readJournal(logsFolder(dir_.path())); }
  std::vector<JournalRecord> recordsOf(AttemptResult result) {
    std::vector<JournalRecord> found;
    for (auto& r : records())
      if (r.result == result) found.push_back(r);
    return found;
  }
  std::size_t uploadsOf(const std::string& path) const {
    auto calls = driver_.callsOf("setUploadFile");
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const auto& c) { return !c.args.empty() && c.args[0] == path; }));
  }
  // A file where the logs folder was: no record can be written, also by root, whom a read-only folder
  // would not stop. The folder itself is kept aside, with the records written so far.
  void loseTheLogsFolder() {
    std::filesystem::create_directories(files::toFsPath(logsFolder(dir_.path())));
    std::filesystem::rename(files::toFsPath(logsFolder(dir_.path())),
                            files::toFsPath(dir_.file("logs-away")));
    dir_.write("logs", "not a folder");
  }
  void bringBackTheLogsFolder() {
    std::filesystem::remove(files::toFsPath(dir_.file("logs")));
    std::filesystem::rename(files::toFsPath(dir_.file("logs-away")),
                            files::toFsPath(logsFolder(dir_.path())));
  }
  // Once, at the first call of `operation` whose first argument is `first`.
  void loseTheLogsFolderAt(std::string operation, std::string first) {
    alsoOnCall_ = [this, operation, first,
                   lost = false](const browser::ScriptedBrowserDriver::Call& call) mutable {
      if (lost || call.operation != operation || call.args.empty() || call.args[0] != first) return;
      lost = true;
      loseTheLogsFolder();
    };
  }
  void expectStoppedForTheJournal() {
    std::string status = form_.cell(0, run::columns::kStatus);
    EXPECT_EQ(status.rfind("运行记录无法写入（磁盘已满？）：", 0), 0u) << status;
    EXPECT_NE(status.find(logsFolder(dir_.path())), std::string::npos) << status;
    std::vector<std::string> lines = statuses_->lastOf("101");
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), status) != lines.end()) << "the printed line";
  }
  std::size_t publishClicks() const {
    auto calls = driver_.callsOf("clickElement");
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& c) {
      return !c.args.empty() && c.args[0] == ".positive-button.active";
    }));
  }

  std::size_t uploads() const {
    auto calls = driver_.callsOf("setUploadFile");
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [](const auto& c) { return c.args.size() > 1 && c.args[1] == "1"; }));
  }

  ListMaterial material_;
  // Declared before journal_ and so destroyed after it, because the journal holds a raw pointer to
  // it.
  std::unique_ptr<StatusHistory> statuses_;
  std::unique_ptr<RunJournal> journal_;
  std::vector<std::string> warnings_;
};

TEST_F(RunJournalTest, JournalOfAScriptedRunReadsBackWithEveryField) {
  scriptReadyPage();
  form_.setComboSelection(publish::CategoryCatalog::kFirstLevelCombo, 4);
  std::string day1 = clip("day1", "bytes-1");
  std::string longOne =
      clip("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四", "bytes-2");
  material_.videos = {day1, longOne};
  std::string sha1 = sha256OfFile(day1);
  runScheduler();

  auto published = recordsOf(AttemptResult::Published);
  ASSERT_EQ(published.size(), 2u);
  const JournalRecord& first = published[0];
  EXPECT_EQ(first.time.size(), 19u) << first.time;
  EXPECT_EQ(first.cacheId, "101");
  EXPECT_EQ(first.nickname, "灰鹭") << "the nickname the page showed, not the row's 自动获取 before it";
  EXPECT_EQ(first.videoPath, day1);
  EXPECT_EQ(first.size, 7);
  EXPECT_EQ(first.sha256, sha1);
  EXPECT_EQ(first.title, "day1");
  EXPECT_FALSE(first.category.empty());
  EXPECT_EQ(first.reason, run::FailureReason::None);
  std::vector<std::string> steps;
  for (const auto& s : first.steps) {
    steps.push_back(s.step);
    EXPECT_GE(s.milliseconds, 0) << s.step;
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"openEditor", "startUpload", "enterTitle", "enterCover",
                                             "enterDescription", "chooseCategory", "followProgress",
                                             "submitPublication"}));
  auto took = [&](const std::string& step) {
    for (const auto& s : first.steps)
      if (s.step == step) return s.milliseconds;
    return -1LL;
  };
  EXPECT_EQ(took("enterCover"), 6000) << "1 s, the cover, 5 s, confirm";
  EXPECT_GE(took("followProgress"), 2000);
  EXPECT_EQ(published[1].title, "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");

  EXPECT_EQ(recordsOf(AttemptResult::Submitting).size(), 2u);
  auto starting = recordsOf(AttemptResult::Starting);
  ASSERT_EQ(starting.size(), 2u) << "each publication is noted before its video reaches the page";
  EXPECT_EQ(starting[0].sha256, sha1);
  auto none = recordsOf(AttemptResult::NoVideo);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].videoPath.empty());
  EXPECT_TRUE(warnings_.empty());

  // The columns: 类目, h已发布, h发布失败.
  EXPECT_EQ(form_.cell(0, journal_columns::kCategory), first.category);
  EXPECT_EQ(form_.cell(0, journal_columns::kPublished), "2");
  EXPECT_EQ(form_.cell(0, journal_columns::kFailed), "0");
  // A reload empties the row; the columns come back from the journal.
  form_.setCell(0, journal_columns::kPublished, "");
  auto fresh = makeJournal();
  showAllFigures(form_, [&](const std::string& id) { return fresh->figuresOf(id); });
  EXPECT_EQ(form_.cell(0, journal_columns::kPublished), "2");
}

// The attempt whose refusal passes the video over says so in its record; the others do not.
TEST_F(RunJournalTest, TheRecordOfTheAttemptThatPassesAVideoOverSaysSo) {
  std::string video = clip("refused", "bytes");
  run::AttemptReport report{"101", video,
                            run::PublishOutcome::failure(run::FailureReason::UploadRefused, "x")};
  journal_->attemptFinished(report);
  report.passedOver = true;
  journal_->attemptFinished(report);
  auto failed = recordsOf(AttemptResult::Failed);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_FALSE(failed[0].passedOver);
  EXPECT_TRUE(failed[1].passedOver);
  EXPECT_EQ(failed[1].sha256, sha256OfFile(video));
  EXPECT_EQ(makeReport(dir_.path(), "").passedOver.size(), 1u);
}

// The element read for the nickname is scripted to hold cookie text, and neither value may turn up
// in a file of the logs folder.
TEST_F(RunJournalTest, NoCookieReachesTheJournal) {
  accounts::AccountFiles files(dir_.path());
  scriptReadyPage();
  // With "0" here the attempt ends as QuotaUsedUp, as the last assertion shows.
  driver_.script("getElementText", "strong", {"0"});
  driver_.script("getElementText", ".user-name", {"SUV=secret1; ppinf=secret2"});
  material_.videos = {video("day1")};
  form_.setText(run::controls::kVideosPerAccount, "1");
  runScheduler();
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(files::toFsPath(logsFolder(dir_.path()))))
    if (entry.is_regular_file()) all += *files::readFile(files::fromFsPath(entry.path()));
  EXPECT_EQ(all.find("secret1"), std::string::npos) << all;
  EXPECT_EQ(all.find("secret2"), std::string::npos) << all;
  // The failed record proves that the journal did write during this run, so the searches above did
  // not pass over empty text.
  auto failed = recordsOf(AttemptResult::Failed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].reason, run::FailureReason::QuotaUsedUp);
}

// The copy has a new name and a new folder, so only its content can give it away. It must be
// skipped, deleted like a published video and reported in the account's status lines.
TEST_F(RunJournalTest, SameVideoRenamedInAnotherFolderIsNotPublishedAgainAndIsDisposedOf) {
  scriptReadyPage();
  std::string original = dir_.write("m/day1.mp4", "the same bytes");
  dir_.write("m/day1.jpg", "jpeg");
  material_.videos = {original};
  form_.setText(run::controls::kVideosPerAccount, "1");
  runScheduler();
  ASSERT_EQ(recordsOf(AttemptResult::Published).size(), 1u);
  // The original has to be gone, otherwise the second run could compare against the file instead
  // of the journal.
  ASSERT_FALSE(dir_.exists("m/day1.mp4"));

  // The next run, with a journal read from the files, gets the same bytes under another name elsewhere.
  journal_ = makeJournal();
  std::string copy = dir_.write("other/改了名字.mp4", "the same bytes");
  dir_.write("other/改了名字.jpg", "jpeg");
  material_.videos = {copy};
  // Cleared so that the list below holds the disposals of the second run alone.
  material_.disposed.clear();
  form_.setText(run::controls::kAccountPosition, "1");
  form_.setCell(0, run::columns::kPublishedToday, "");  // another day
  runScheduler();
  EXPECT_EQ(uploadsOf(copy), 0u);
  // The one upload is that of the first run.
  EXPECT_EQ(uploads(), 1u);
  EXPECT_EQ(material_.disposed, std::vector<std::string>{copy});
  EXPECT_FALSE(dir_.exists("other/改了名字.mp4"));
  auto repeats = recordsOf(AttemptResult::AlreadyPublished);
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0].videoPath, copy);
  bool told = false;
  for (const auto& line : statuses_->lastOf("101")) told = told || line.find("已发布过") != std::string::npos;
  EXPECT_TRUE(told);
}

// The file survives every disposal, so pick() returns it three times. The first attempt publishes
// it and the other two end as AlreadyPublished: 1 upload, 2 repeats, 3 requests for disposal.
TEST_F(RunJournalTest, AFileThatCannotBeDeletedIsNotPublishedTwice) {
  scriptReadyPage();
  std::string held = video("held");
  material_.videos = {held};
  material_.deletable = false;
  runScheduler();  // three attempts of the turn, the same file each time
  EXPECT_EQ(uploadsOf(held), 1u);
  EXPECT_EQ(recordsOf(AttemptResult::Published).size(), 1u);
  EXPECT_EQ(recordsOf(AttemptResult::AlreadyPublished).size(), 2u);
  EXPECT_EQ(material_.disposed.size(), 3u);
  // Repeats do not raise the published count.
  EXPECT_EQ(form_.cell(0, journal_columns::kPublished), "1");
}

TEST_F(RunJournalTest, ACrashAfterThePublishButtonKeepsTheVideoFromASecondUpload) {
  std::string path = video("cut");
  run::AttemptReport report{"101", path, {}, "灰鹭", 0};
  // journal_ stays alive while the next journal reads the folder, so the record has to be on disk
  // when this call returns; nothing may wait for a destructor to write it.
  journal_->attemptSubmitting(report);
  // The program is killed here; the next start reads the journal.
  auto next = makeJournal();
  auto when = next->repeats().publishedBefore("101", path);
  // A mark without a Published record counts as publication too, but with confirmed false and a
  // time text that says so.
  ASSERT_TRUE(when);
  EXPECT_FALSE(when->confirmed);
  EXPECT_NE(when->when.find("可能已发布"), std::string::npos) << when->when;
  // Marks belong to one account: another account may still publish the same file.
  EXPECT_FALSE(next->repeats().publishedBefore("102", path));
}

TEST_F(RunJournalTest, AStopRightAfterTheFirstPageNeverLeadsToASecondUpload) {
  scriptReadyPage();
  std::string path = clip("day1", "bytes-stop");
  material_.videos = {path};
  // The operator stops the run while the page goes to the first page: the video stays in its folder.
  alsoOnCall_ = [this](const browser::ScriptedBrowserDriver::Call& call) {
    // This status text is the signal that the publication has been seen. Stopping inside the call
    // lands between the success and the disposal of the file.
    if (call.operation == "showStatusText" && !call.args.empty() && call.args[0] == "已发表")
      stop_.request_stop();
  };
  runScheduler();
  // The file must still be there, otherwise the second run would have nothing to repeat and would
  // prove nothing.
  ASSERT_TRUE(dir_.exists("m/day1.mp4"));
  auto published = recordsOf(AttemptResult::Published);
  ASSERT_EQ(published.size(), 1u) << "the platform showed its first page";

  // A stop request cannot be taken back, so a second run needs a new source.
  stop_ = std::stop_source();
  journal_ = makeJournal();
  form_.setCell(0, run::columns::kPublishedToday, "");
  form_.setText(run::controls::kAccountPosition, "1");
  // The repeat is recognised from the journal, and this run now does the disposal that the stop
  // had prevented.
  runScheduler();
  EXPECT_EQ(uploadsOf(path), 1u);
  EXPECT_EQ(recordsOf(AttemptResult::AlreadyPublished).size(), 1u);
  EXPECT_FALSE(dir_.exists("m/day1.mp4"));
}

// The publish button was clicked, the first page never came: the platform may have the video. It is
// kept, said to be unconfirmed, and never uploaded again, in this run or after a restart.
TEST_F(RunJournalTest, AnUnconfirmedPublicationIsKeptAndNeverUploadedAgain) {
  scriptReadyPage();
  driver_.script("captureScreenshot", {"png"});
  // The page stays on the editor's address after the click, so the first page is never seen.
  addressAfterPublish_ = std::string(publish::testing::kBase) + "/mpfe/v3/main/news/addvideo";
  std::string path = clip("day1", "bytes-unconfirmed");
  material_.videos = {path};
  runScheduler();  // three attempts of the turn
  // The file is not deleted, so pick() keeps offering it; the attempts after the first must not
  // upload it.
  EXPECT_EQ(uploadsOf(path), 1u);
  ASSERT_TRUE(dir_.exists("m/day1.mp4"));
  EXPECT_TRUE(material_.disposed.empty());
  auto unconfirmed = recordsOf(AttemptResult::Unconfirmed);
  ASSERT_EQ(unconfirmed.size(), 1u);
  EXPECT_EQ(unconfirmed[0].reason, run::FailureReason::FirstPageNotReached);
  EXPECT_EQ(unconfirmed[0].step, "submitPublication");
  EXPECT_FALSE(unconfirmed[0].evidence.empty()) << "the page the operator decides from";
  EXPECT_TRUE(recordsOf(AttemptResult::Failed).empty()) << "not a plain failure";
  bool told = false;
  for (const auto& line : statuses_->lastOf("101"))
    told = told || line.find(run::kUnconfirmedStatus) != std::string::npos;
  EXPECT_TRUE(told);
  // An unconfirmed publication does not count as a failure in the grid either.
  EXPECT_EQ(form_.cell(0, journal_columns::kFailed), "0");

  // The next start reads the journal; the video is still there and is not handed over.
  stop_ = std::stop_source();
  journal_ = makeJournal();
  // This time a publication would succeed, so the missing Published record below shows that the
  // video was held back and did not merely fail again.
  addressAfterPublish_ = std::string(publish::testing::kBase) + "/mpfe/v3/main/first/page";
  form_.setCell(0, run::columns::kPublishedToday, "");
  form_.setText(run::controls::kAccountPosition, "1");
  runScheduler();
  EXPECT_EQ(uploadsOf(path), 1u);
  EXPECT_TRUE(dir_.exists("m/day1.mp4"));
  EXPECT_TRUE(recordsOf(AttemptResult::Published).empty());
  Report report = makeReport(dir_.path(), "");
  ASSERT_EQ(report.uncertain.size(), 1u);
  EXPECT_EQ(report.uncertain[0].videoPath, path);
}

// The disk goes while the first video uploads: the publish button is never clicked without the note
// before it on disk, and the run stops there; the videos stay. Nothing went out, so the video is free for
// a later run.
TEST_F(RunJournalTest, AJournalLostBeforeThePublishButtonStopsTheAttemptBeforeTheClick) {
  scriptReadyPage();
  std::vector<std::string> videos = {clip("v1", "bytes-v1"), clip("v2", "bytes-v2"), clip("v3", "bytes-v3")};
  material_.videos = videos;
  loseTheLogsFolderAt("setUploadFile", videos[0]);
  runScheduler();
  EXPECT_EQ(uploads(), 1u);
  EXPECT_EQ(publishClicks(), 0u);
  expectStoppedForTheJournal();
  for (const std::string& video : videos) EXPECT_TRUE(std::filesystem::exists(files::toFsPath(video)));
  std::vector<JournalRecord> kept = readJournal(dir_.file("logs-away"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].result, AttemptResult::Starting);
  EXPECT_EQ(kept[0].videoPath, videos[0]);

  bringBackTheLogsFolder();
  EXPECT_FALSE(makeJournal()->repeats().publishedBefore("101", videos[0]));
}

// The disk goes right after the platform showed its first page: the publication's own record is lost,
// the one noted before the click is not. The run stops at once, the video stays in its folder, and the
// next run never uploads it again.
TEST_F(RunJournalTest, AJournalLostAfterThePublishButtonStopsTheRunAndTheVideoGoesOutOnce) {
  scriptReadyPage();
  std::vector<std::string> videos = {clip("v1", "bytes-v1"), clip("v2", "bytes-v2"), clip("v3", "bytes-v3")};
  material_.videos = videos;
  loseTheLogsFolderAt("showStatusText", "已发表");
  runScheduler();
  EXPECT_EQ(uploads(), 1u) << "no further video without its records";
  expectStoppedForTheJournal();
  EXPECT_TRUE(material_.disposed.empty());
  for (const std::string& video : videos) EXPECT_TRUE(std::filesystem::exists(files::toFsPath(video)));

  bringBackTheLogsFolder();
  journal_ = makeJournal();
  form_.setText(run::controls::kAccountPosition, "1");
  runScheduler();
  EXPECT_EQ(uploadsOf(videos[0]), 1u);
  EXPECT_TRUE(std::filesystem::exists(files::toFsPath(videos[0])));
  EXPECT_FALSE(recordsOf(AttemptResult::AlreadyPublished).empty());
}

TEST_F(RunJournalTest, AFailureLeavesEvidenceAndTheFolderCapHolds) {
  journal_ = makeJournal(3);
  int browser = driver_.launchBrowser("about:blank", {}).value();
  int page = driver_.listPagesOf(browser).front();
  driver_.script("captureScreenshot", {"\x89PNG fake"});
  driver_.script("getPageUrl", {std::string(publish::testing::kBase) + "/mpfe/v3/main/news/addvideo"});
  driver_.script("getPageHtml", {"<html>发布失败</html>"});
  statuses_->line("101", "开始上传");
  std::string path = video("bad");
  std::vector<std::string> evidence;
  for (int i = 0; i < 5; ++i) {
    run::AttemptReport report{
        "101", path, run::PublishOutcome::failure(run::FailureReason::Dialog, "enterCover", "发布失败"),
        "灰鹭", page};
    journal_->attemptFinished(report);
    evidence.push_back(recordsOf(AttemptResult::Failed).back().evidence);
    clock_.waitFor(std::chrono::seconds(1), {});
  }
  EvidenceKeeper keeper(logsFolder(dir_.path()));
  auto folders = keeper.folders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders, (std::vector<std::string>{evidence[2], evidence[3], evidence[4]}));
  const std::string& last = evidence[4];
  EXPECT_EQ(*files::readFile(files::joinPath(last, "screenshot.png")), "\x89PNG fake");
  EXPECT_EQ(*files::readFile(files::joinPath(last, "page.html")), "<html>发布失败</html>");
  EXPECT_NE(files::readFile(files::joinPath(last, "url.txt"))->find("addvideo"), std::string::npos);
  std::string status = *files::readFile(files::joinPath(last, "status.txt"));
  EXPECT_NE(status.find("开始上传"), std::string::npos) << status;
  EXPECT_NE(status.find("dialog @ enterCover"), std::string::npos) << status;

  // A page that is gone leaves no folder.
  (void)driver_.closeBrowser(page);
  run::AttemptReport gone{
      "101", path, run::PublishOutcome::failure(run::FailureReason::FirstPageNotReached, "followProgress"),
      "灰鹭", page};
  journal_->attemptFinished(gone);
  EXPECT_TRUE(recordsOf(AttemptResult::Failed).back().evidence.empty());
  EXPECT_EQ(recordsOf(AttemptResult::Failed).back().reason, run::FailureReason::BrowserGone);
  EXPECT_EQ(keeper.folders().size(), 3u);
}

TEST_F(RunJournalTest, AGivenUpAttemptKeepsThePageAsItWasBeforeTheBrowserClosed) {
  scriptReadyPage();
  driver_.script("captureScreenshot", {"png"});
  // The progress never passes 10%, so the attempt can only end by being given up. The last
  // argument of the scheduler is 20 here, where runScheduler() passes 0.
  driver_.script("getElementText", ".percent", {"10%"});  // the upload never ends
  material_.videos = {video("slow")};
  form_.setText(run::controls::kVideosPerAccount, "1");
  run::RunBoard board(form_, statuses_.get());
  run::UploadScheduler scheduler(
      {board, clock_, driver_, material_, session_, journal_.get(), {}, &journal_->repeats()}, 20);
  scheduler.run(stop_.get_token());
  auto given = recordsOf(AttemptResult::GivenUp);
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].reason, run::FailureReason::GivenUp);
  EXPECT_EQ(given[0].step, "followProgress");
  // The screenshot exists only if it was taken while the page was still open.
  ASSERT_FALSE(given[0].evidence.empty());
  EXPECT_EQ(*files::readFile(files::joinPath(given[0].evidence, "screenshot.png")), "png");
}

// The marks keep a publication's SHA-256 as bytes and its time in a fixed array: what comes back is what
// went in, for that account only, the first publication's time when a video went out twice.
TEST(PublicationMarks, APublicationIsFoundByAccountAndHashWithItsTime) {
  PublicationMarks marks;
  const std::string sha = Sha256::hex("video");
  JournalRecord first{
      .time = "2026-12-18 05:30:00", .cacheId = "101", .sha256 = sha, .result = AttemptResult::Published};
  JournalRecord again = first;
  again.time = "2026-12-19 08:00:00";
  marks.note(first);
  marks.note(again);
  auto found = marks.of("101", sha);
  ASSERT_TRUE(found);
  // The second note for the same account and hash leaves the earlier time in place.
  EXPECT_EQ(found->when, "2026-12-18 05:30:00");
  EXPECT_TRUE(found->confirmed);
  EXPECT_FALSE(marks.of("102", sha));
  EXPECT_FALSE(marks.of("101", Sha256::hex("other")));
  // This text is shorter than the 19 characters of a full time and must come back without padding.
  JournalRecord shortTime{
      .time = "昨天", .cacheId = "102", .sha256 = sha, .result = AttemptResult::Published};
  marks.note(shortTime);
  EXPECT_EQ(marks.of("102", sha)->when, "昨天");
}

TEST(EvidenceFolders, TheEditBoxGivesTheCap) {
  EXPECT_EQ(evidenceFoldersOf("200"), 200);
  EXPECT_EQ(evidenceFoldersOf(" 5 "), 5);
  EXPECT_EQ(evidenceFoldersOf("0"), 0);
  // Empty text and text that is no number fall back to 200, while "0" above is taken as a real cap
  // of zero.
  EXPECT_EQ(evidenceFoldersOf(""), 200);
  EXPECT_EQ(evidenceFoldersOf("abc"), 200);
}

// A record written while the account's file cannot be read still belongs to the account: a later run,
// which reads the file again, finds the video it published.
TEST(RunJournalIdentity, ARecordWrittenWhileTheAccountFileCannotBeReadKeepsTheAccountsIdentity) {
  vidrella::testing::TempDir dir;
  VirtualClock clock;
  browser::ScriptedBrowserDriver driver;
  std::string video = dir.write("m/1.mp4", "video");
  bool readable = true;
  auto identityOf = [&readable](const std::string&) {
    return readable ? std::string("a1b2") : std::string();
  };
  RunJournal journal(RunJournalParts{dir.path(), clock, driver, nullptr, {}, {}, {}, identityOf});
  run::AttemptReport first{"101", video,
                           run::PublishOutcome::failure(run::FailureReason::ErrorPage, "startUpload")};
  EXPECT_EQ(journal.attemptFinished(first), "");  // a failure: nothing went out
  readable = false;                               // an edit half done
  run::AttemptReport published{"101", video, run::PublishOutcome::success()};
  EXPECT_EQ(journal.attemptFinished(published), "");

  std::vector<JournalRecord> records = readJournal(logsFolder(dir.path()));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.back().identity, "a1b2");
  readable = true;
  RunJournal nextRun(RunJournalParts{dir.path(), clock, driver, nullptr, {}, {}, {}, identityOf});
  std::stop_source none;
  EXPECT_TRUE(nextRun.repeats().publishedBefore("101", video, none.get_token()));
}

}  // namespace
}  // namespace vidrella::journal
