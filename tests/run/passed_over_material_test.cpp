// The scheduler with the real material picker on a real folder: a published video that can be neither
// deleted nor moved away, and a video whose earlier publication was never confirmed, are passed over
// for the rest of the run, and the account goes on with its next videos.

#include <filesystem>
#include <map>

#include "common/file_util.h"
#include "platform/file_ops.h"
#include "run/material_picker.h"
#include "run_fixture.h"

namespace vidrella::run::testing {
namespace {

namespace fs = std::filesystem;
namespace mc = material_controls;
namespace ctl = controls;

// Knows the videos published before, as the journal does, and those the publisher publishes now.
class RememberingGuard : public RepeatGuard {
 public:
  std::map<std::string, EarlierPublication> known;  // video path -> its earlier publication
  std::optional<EarlierPublication> publishedBefore(std::string_view, const std::string& path,
                                                    std::stop_token) override {
    auto it = known.find(path);
    return it == known.end() ? std::nullopt : std::optional(it->second);
  }
};

class PassedOverMaterialTest : public RunFixture {
 protected:
  PassedOverMaterialTest() {
    form_.setChecked("单选框_选择视频_顺序", true);
    form_.setText(ctl::kVideoInterval, "0");
    repeats_ = &guard_;
    publisher_.behaviour = [this](Attempt& attempt) {
      guard_.known[attempt.videoPath] = {"今天", true};
      return PublishOutcome::success();
    };
  }

  // Account 101 with three videos of its own in `folder`; gives their paths.
  std::vector<std::string> accountWithThreeVideos() {
    int row = form_.addRow();
    form_.setCell(row, columns::kAccountId, "101");
    form_.setCell(row, columns::kMaterialFolder, dir_.file("m"));
    return {dir_.write("m/v1.mp4", "one"), dir_.write("m/v2.mp4", "two"), dir_.write("m/v3.mp4", "three")};
  }

  // The same, in a fresh list and folder, with the run's lines and the publisher's calls forgotten.
  std::vector<std::string> freshAccountWithThreeVideos() {
    fs::remove_all(files::toFsPath(dir_.file("m")));
    form_.clearRows();
    log_.lines.clear();
    publisher_.calls.clear();
    guard_.known.clear();
    form_.setText(ctl::kAccountPosition, "1");
    return accountWithThreeVideos();
  }

  std::vector<std::string> published() const {
    std::vector<std::string> paths;
    for (const PublishCall& call : publisher_.calls) paths.push_back(call.videoPath);
    return paths;
  }

  int linesSaying(const std::string& text) const {
    int count = 0;
    for (const auto& [id, line] : log_.lines) count += line.rfind(text, 0) == 0;
    return count;
  }

  // The run's checks for one way of failing to dispose of `stuck` (the others can be disposed of):
  // with `earlier`, v1 went out before; the account still publishes the videos after it.
  void expectTheAccountGoesOn(const std::vector<std::string>& videos, const std::vector<std::string>& stuck,
                              bool earlier) {
    if (earlier) guard_.known[videos[0]] = {"昨天", true};
    runSchedulerWith(material_);
    std::vector<std::string> expected(videos.begin() + (earlier ? 1 : 0), videos.end());
    EXPECT_EQ(published(), expected);
    for (const std::string& path : stuck) {
      EXPECT_TRUE(platform::fileExists(path)) << path;
      EXPECT_EQ(linesSaying(undisposableStatusText(path)), 1) << "told once: " << path;
    }
  }

  PickerMaterial material_{form_};
  RememberingGuard guard_;
};

TEST_F(PassedOverMaterialTest, PublishedVideoThatCannotBeMovedAwayIsPassedOver) {
  enum class Blocker { EmptyUsedFolder, MissingUsedFolder, SameNameInUsedFolder };
  for (Blocker blocker :
       {Blocker::EmptyUsedFolder, Blocker::MissingUsedFolder, Blocker::SameNameInUsedFolder}) {
    for (bool earlier : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "blocker " << static_cast<int>(blocker) << ", published before " << earlier);
      fs::remove_all(files::toFsPath(dir_.file("used")));
      std::vector<std::string> videos = freshAccountWithThreeVideos();
      form_.setChecked(mc::kDisposeMove, true);
      std::vector<std::string> stuck = videos;
      switch (blocker) {
        case Blocker::EmptyUsedFolder:
          form_.setText(mc::kUsedFolder, "");
          break;
        case Blocker::MissingUsedFolder:
          form_.setText(mc::kUsedFolder, dir_.file("used"));
          break;
        case Blocker::SameNameInUsedFolder:
          form_.setText(mc::kUsedFolder, dir_.file("used"));
          dir_.write("used/v1.mp4", "another video");
          stuck = {videos[0]};
          break;
      }
      expectTheAccountGoesOn(videos, stuck, earlier);
      if (blocker == Blocker::SameNameInUsedFolder) {
        EXPECT_EQ(dir_.read("used/v1.mp4"), "another video");
        EXPECT_EQ(dir_.read("used/v2.mp4"), "two");
      }
    }
  }
}

// A folder this program may not change: nothing in it can be deleted. Permissions bind neither root
// nor, for folders, Windows; such machines skip the test.
TEST_F(PassedOverMaterialTest, PublishedVideoInAReadOnlyFolderIsPassedOver) {
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier);
    std::vector<std::string> videos = freshAccountWithThreeVideos();
    std::string probe = dir_.write("m/probe.txt", "");
    fs::path folder = files::toFsPath(dir_.file("m"));
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::error_code ec;
    bool binds = !fs::remove(files::toFsPath(probe), ec);
    if (!binds) {
      fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
      GTEST_SKIP() << "a read-only folder does not stop this user from deleting files (root?)";
    }
    expectTheAccountGoesOn(videos, videos, earlier);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  }
}

// The publish button was clicked once but the platform's answer never came: the video stays where it
// is, is never handed over again, and the account is told once.
TEST_F(PassedOverMaterialTest, UnconfirmedEarlierPublicationIsKeptAndPassedOver) {
  form_.setText(ctl::kVideosPerAccount, "4");
  std::vector<std::string> videos = accountWithThreeVideos();
  guard_.known[videos[0]] = {"今天 10:00 发布中断，可能已发布", false};
  runSchedulerWith(material_);
  EXPECT_EQ(published(), (std::vector<std::string>{videos[1], videos[2]}));
  EXPECT_EQ(dir_.read("m/v1.mp4"), "one");
  EXPECT_FALSE(platform::fileExists(videos[1]) || platform::fileExists(videos[2]));  // published: deleted
  EXPECT_EQ(linesSaying(std::string(kUnconfirmedStatus)), 1);
  EXPECT_EQ(status("101"), "没有视频") << "the fourth attempt finds nothing left to publish";
}

// This run clicked the publish button and never saw the platform's answer: even with no record of
// earlier publications to ask, the video is not handed over a second time.
TEST_F(PassedOverMaterialTest, VideoThisRunLeftUnconfirmedIsNeverHandedOverAgain) {
  repeats_ = nullptr;
  form_.setText(ctl::kVideosPerAccount, "4");
  std::vector<std::string> videos = accountWithThreeVideos();
  publisher_.behaviour = [&videos](Attempt& attempt) {
    if (attempt.videoPath != videos[0]) return PublishOutcome::success();
    PublishOutcome outcome = PublishOutcome::failure(FailureReason::FirstPageNotReached, "submitPublication");
    outcome.unconfirmed = true;
    return outcome;
  };
  runSchedulerWith(material_);
  EXPECT_EQ(published(), videos);
  EXPECT_EQ(dir_.read("m/v1.mp4"), "one");
  EXPECT_EQ(linesSaying(std::string(kUnconfirmedStatus)), 1);
}

#ifndef _WIN32
// A video whose Linux file name is no UTF-8 text never goes to the publisher: the account is told once
// in the run, and the turn goes on with the other videos.
TEST_F(PassedOverMaterialTest, VideoWhoseNameIsNoTextIsToldOnceAndNeverHandedOver) {
  form_.setText(ctl::kVideosPerAccount, "5");
  std::vector<std::string> videos = accountWithThreeVideos();
  std::string bad = dir_.write("m/v0-caf\xE9.mp4", "zero");
  runSchedulerWith(material_);
  EXPECT_EQ(published(), videos);
  EXPECT_EQ(dir_.read("m/v0-caf\xE9.mp4"), "zero");
  EXPECT_EQ(linesSaying("跳过视频：" + dir_.file("m/v0-caf\\xE9.mp4")), 1);
  for (const auto& [id, line] : log_.lines) EXPECT_TRUE(platform::isPathText(line)) << line;
}
#endif

// Notes whether each attempt's report said the run passes its video over.
class PassingOverNotes : public AttemptObserver {
 public:
  std::vector<bool> passedOver;
  std::string attemptFinished(const AttemptReport& report) override {
    passedOver.push_back(report.passedOver);
    return {};  // on disk
  }
};

class RefusedVideoTest : public PassedOverMaterialTest {
 protected:
  RefusedVideoTest() {
    repeats_ = nullptr;
    observer_ = &notes_;
    form_.setChecked(ctl::kSwitchAccounts, false);  // one attempt a round
    form_.setText(ctl::kLoopInterval, "0");
  }

  // The first video is refused as `script` says, one outcome an attempt; the round of the attempt
  // after the script (whichever video it picks) is the run's last. Gives the videos the attempts picked.
  std::vector<std::string> runRefusing(const std::vector<PublishOutcome>& script) {
    form_.setChecked(ctl::kLoop, true);
    publisher_.behaviour = [this, script](Attempt&) {
      if (publisher_.calls.size() > script.size()) {
        form_.setChecked(ctl::kLoop, false);
        return refused(FailureReason::ErrorPage);
      }
      return script[publisher_.calls.size() - 1];
    };
    runSchedulerWith(material_);
    return published();
  }

  static PublishOutcome refused(FailureReason reason, std::string step = "startUpload") {
    return PublishOutcome::failure(reason, std::move(step));
  }
  static std::vector<PublishOutcome> times(int n, const PublishOutcome& outcome) {
    return std::vector<PublishOutcome>(static_cast<std::size_t>(n), outcome);
  }

  PassingOverNotes notes_;
};

// Three failures of the video's own with one reason, in a row or not, pass it over: the next round
// picks the next video. Two reasons taking turns, or failures of the account, the browser or the
// machine, never do.
TEST_F(RefusedVideoTest, AVideoThePageRefusesThreeTimesForOneReasonIsPassedOverForTheRun) {
  const PublishOutcome button = refused(FailureReason::ElementNotFound, "submitPublication");
  const PublishOutcome file = refused(FailureReason::UploadRefused);
  struct Case {
    std::string name;
    std::vector<PublishOutcome> script;
    bool passedOver;
  };
  std::vector<std::pair<std::string, std::vector<PublishOutcome>>> accountSide = {
      {"not logged in", times(4, refused(FailureReason::NotLoggedIn))},
      {"browser gone", times(4, refused(FailureReason::BrowserGone, "followProgress"))},
      {"proxy", times(4, refused(FailureReason::ProxyUnavailable))},
      {"quota", times(4, refused(FailureReason::QuotaUsedUp))},
      {"stopped", times(4, refused(FailureReason::Stopped, "followProgress"))},
      {"given up opening the page", times(4, refused(FailureReason::GivenUp, "openEditor"))},
      {"no cover", times(4, refused(FailureReason::CoverMissing, "enterCover"))},
  };
  std::vector<Case> cases = {
      {"file refused thrice", times(3, file), true},
      {"publish button thrice", times(3, button), true},
      {"given up while processing", times(3, refused(FailureReason::GivenUp, "followProgress")), true},
      {"not in a row",
       {button, refused(FailureReason::NotLoggedIn), button, refused(FailureReason::ProxyUnavailable),
        button},
       true},
      {"two reasons taking turns", {file, button, file, button}, false},
  };
  for (auto& [name, script] : accountSide) cases.push_back({name, script, false});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notes_.passedOver.clear();
    std::vector<std::string> videos = freshAccountWithThreeVideos();

    std::vector<std::string> picked = runRefusing(c.script);
    std::vector<std::string> expected(c.script.size(), videos[0]);
    expected.push_back(c.passedOver ? videos[1] : videos[0]);
    EXPECT_EQ(picked, expected);
    std::string line = refusedStatusText(reasonText(c.script.back().reason), videos[0]);
    EXPECT_EQ(linesSaying(line), c.passedOver ? 1 : 0);
    EXPECT_EQ(linesSaying("视频连续被平台拒绝"), c.passedOver ? 1 : 0);
    std::vector<bool> flagged(c.script.size() + 1, false);
    if (c.passedOver) flagged[c.script.size() - 1] = true;
    EXPECT_EQ(notes_.passedOver, flagged) << "the journal hears it with the attempt that passes it over";
    EXPECT_EQ(dir_.read("m/v1.mp4"), "one") << "the video stays where it is";
  }
}

// The count is the run's: two refusals in each of two runs pass nothing over.
TEST_F(RefusedVideoTest, ANewRunCountsAgainFromNothing) {
  form_.setChecked(ctl::kLoop, false);
  form_.setChecked(ctl::kSwitchAccounts, true);
  form_.setText(ctl::kVideosPerAccount, "2");
  std::vector<std::string> videos = accountWithThreeVideos();
  publisher_.behaviour = [](Attempt&) { return refused(FailureReason::UploadRefused); };
  runSchedulerWith(material_);
  form_.setText(ctl::kAccountPosition, "1");
  runSchedulerWith(material_);
  EXPECT_EQ(published(), std::vector<std::string>(4, videos[0]));
  EXPECT_EQ(linesSaying("视频连续被平台拒绝"), 0);
}

}  // namespace
}  // namespace vidrella::run::testing
