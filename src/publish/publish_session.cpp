#include "publish/publish_session.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "common/file_util.h"
#include "common/random_draw.h"
#include "common/text.h"
#include "platform/file_ops.h"
#include "publish/add_video_navigation.h"
#include "publish/browser_error_page.h"
#include "publish/category_catalog.h"
#include "publish/page_diagnosis.h"
#include "publish/page_elements.h"
#include "run/material_picker.h"
#include "run/publish_steps.h"
#include "run/run_controls.h"

namespace vidrella::publish {
namespace {

using namespace std::chrono_literals;
using run::FailureReason;
using run::PublishOutcome;

std::string withoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The pauses before a page that did not load is loaded again.
constexpr std::array<std::chrono::seconds, 3> kPageLoadRetryPauses = {5s, 15s, 45s};

// "页面载入失败（HTTP 500 at …），5秒后第1次重试".
std::string pageRetryStatus(const PublishOutcome& failed, std::chrono::seconds wait, std::size_t tryNumber) {
  return "页面载入失败（" + std::string(run::reasonText(failed.reason)) +
         (failed.detail.empty() ? "" : ": " + failed.detail) + "），" + std::to_string(wait.count()) +
         "秒后第" + std::to_string(tryNumber) + "次重试";
}

PublishOutcome gaveUp(const run::Attempt& attempt, std::string step) {
  return PublishOutcome::failure(
      attempt.stop.stop_requested() ? FailureReason::Stopped : FailureReason::GivenUp, std::move(step));
}

// Nothing reached the publish button: the platform cannot have the video.
PublishOutcome goneBeforeTheClick() {
  return PublishOutcome::failure(FailureReason::BrowserGone, run::steps::kFollowProgress,
                                 "the account's page or its browser went away before the publish button");
}

// An answer of a page or browser that is no longer there.
template <typename T>
bool fromAGonePage(const browser::DriverResult<T>& result) {
  return result.failure() == browser::FailureKind::BrowserGone ||
         result.failure() == browser::FailureKind::PageClosed;
}

// A reading of the page: its text, or that the element is not there. A call that failed otherwise
// (the page gone, no answer) read nothing.
bool readThePage(const browser::DriverResult<std::string>& result) {
  return result.ok() || result.failure() == browser::FailureKind::ElementNotFound;
}

}  // namespace

std::string descriptionText(std::string_view templateText, std::string_view nickname,
                            std::string_view title) {
  return text::replaceAllNoCase(text::replaceAllNoCase(templateText, "{nick}", nickname), "{title}", title);
}

run::PublishOutcome PublishSession::publish(run::Attempt& attempt, run::RunBoard& board) {
  std::vector<run::StepTime> steps;
  // Runs one step and notes how long it took by the session's clock.
  auto timed = [this, &steps](std::string_view name, auto&& step) {
    Clock::TimePoint began = parts_.clock.now();
    struct Note {
      std::vector<run::StepTime>& steps;
      std::string_view name;
      Clock& clock;
      Clock::TimePoint began;
      ~Note() {
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - began);
        steps.push_back({std::string(name), static_cast<long long>(took.count())});
      }
    } note{steps, name, parts_.clock, began};
    return step();
  };
  run::PublishOutcome outcome = publishSteps(attempt, board, timed);
  if (run::comesFromThePage(outcome.reason) && attempt.turn.page() > 0 &&
      !parts_.driver.isPageAlive(attempt.turn.page())) {
    outcome.reason = FailureReason::BrowserGone;
    outcome.detail = "the account's page or its browser went away";
  }
  outcome.steps = std::move(steps);
  auto taken = [&outcome](std::string_view step) {
    return std::any_of(outcome.steps.begin(), outcome.steps.end(),
                       [step](const auto& s) { return s.step == step; });
  };
  // The page names the video after its file; the title step shortens a long one.
  if (taken(run::steps::kEnterTitle))
    outcome.title = text::leftChars(run::videoTitle(attempt.videoPath), longestTitle());
  if (taken(run::steps::kChooseCategory)) outcome.category = chosenCategory();
  return outcome;
}

template <class Timed>
run::PublishOutcome PublishSession::publishSteps(run::Attempt& attempt, run::RunBoard& board, Timed& timed) {
  run::AccountTurn& turn = attempt.turn;
  std::stop_token stop = attempt.stop;
  bool loadTimedOut = false;
  FailureReason notOpened = FailureReason::NoPage;
  std::string openFailure =
      timed(run::steps::kOpenEditor, [&] { return openEditor(attempt, board, &loadTimedOut, &notOpened); });
  if (notOpened == FailureReason::AccountFileUnreadable)
    return PublishOutcome::failure(notOpened, run::steps::kOpenEditor, openFailure);
  if (turn.page() <= 0) {
    // No browser could be opened on the account's profile; waiting would only wait for the give-up.
    if (!attempt.goOn()) return gaveUp(attempt, run::steps::kOpenEditor);
    return PublishOutcome::failure(FailureReason::NoPage, run::steps::kOpenEditor, openFailure);
  }
  const int page = turn.page();
  if (!pause(1s, stop)) return gaveUp(attempt, run::steps::kOpenEditor);
  // A page that did not load is loaded again after a growing pause; nothing has been handed over yet.
  for (std::size_t retry = 0;; ++retry) {
    if (timed(run::steps::kStartUpload, [&] { return startUpload(page, attempt.videoPath, stop); })) break;
    if (stop.stop_requested()) return gaveUp(attempt, run::steps::kStartUpload);
    PageFault fault = PageDiagnosis(parts_.driver, parts_.platform, parts_.profile, parts_.clock,
                                    parts_.loginSetup.accountProxy(turn.cacheId()))
                          .diagnose(page, attempt.videoPath, loadTimedOut, stop);
    if (!fault.loadFailed || retry >= kPageLoadRetryPauses.size() || !parts_.driver.isPageAlive(page))
      return fault.outcome;
    std::chrono::seconds wait = kPageLoadRetryPauses[retry];
    board.setStatus(turn.cacheId(), pageRetryStatus(fault.outcome, wait, retry + 1), run::LineKind::Logged);
    if (!pause(wait, stop) || !attempt.goOn()) return gaveUp(attempt, run::steps::kStartUpload);
    parts_.driver.navigate(page, parts_.platform.addVideoPage(), stop);
    loadTimedOut = !parts_.driver.waitPageLoaded(page, stop);
  }
  if (!attempt.goOn()) return gaveUp(attempt, run::steps::kStartUpload);

  std::string nickname = board.cell(turn.cacheId(), run::columns::kNickname);
  if (!timed(run::steps::kEnterTitle, [&] { return enterTitle(page, attempt.videoPath, stop); }) ||
      !timed(run::steps::kEnterCover, [&] { return enterCover(page, attempt.videoPath, stop); }) ||
      !timed(run::steps::kEnterDescription,
             [&] { return enterDescription(page, nickname, attempt.videoPath, stop); })) {
    turn.elapsedSeconds() = 0;
    turn.stopTicker();
    pause(3s, stop);
    if (stop.stop_requested()) return gaveUp(attempt, run::steps::kEnterCover);
    return PublishOutcome::failure(FailureReason::CoverMissing, run::steps::kEnterCover,
                                   findCover(attempt.videoPath));
  }
  if (!attempt.goOn()) return gaveUp(attempt, run::steps::kEnterDescription);
  timed(run::steps::kChooseCategory, [&] { chooseCategory(page, stop); });
  if (!attempt.goOn()) return gaveUp(attempt, run::steps::kChooseCategory);
  UploadEnd upload = timed(run::steps::kFollowProgress, [&] {
    UploadEnd end = followProgress(attempt);
    return end == UploadEnd::Finished && !awaitProcessingEnd(attempt) ? UploadEnd::GaveUp : end;
  });
  if (upload != UploadEnd::Finished) {
    turn.elapsedSeconds() = 0;
    turn.stopTicker();
    return upload == UploadEnd::PageGone ? goneBeforeTheClick()
                                         : gaveUp(attempt, run::steps::kFollowProgress);
  }
  if (!attempt.goOn()) return gaveUp(attempt, run::steps::kFollowProgress);
  if (!parts_.driver.isPageAlive(page)) return goneBeforeTheClick();
  // A click without its note on disk could publish the video a second time after a restart.
  if (std::string unwritten = attempt.beforeSubmit ? attempt.beforeSubmit() : std::string();
      !unwritten.empty())
    return PublishOutcome::failure(FailureReason::RecordNotWritten, run::steps::kRecordSubmission, unwritten);
  Submission submitted = timed(run::steps::kSubmitPublication,
                               [&] { return submitPublication(page, stop, attempt.beforeLeavingPage); });
  return afterSubmission(submitted, attempt);
}

// A page that showed the platform's first page is a publication, whatever a give-up or a stop says now.
// Once the button was clicked without that answer, the platform may have the video: the outcome is
// unconfirmed, so that the video is kept and never uploaded again by itself. Only a button that was
// never there is a plain failure.
run::PublishOutcome PublishSession::afterSubmission(const Submission& submitted, run::Attempt& attempt) {
  bool goOn = attempt.goOn();
  if (submitted.reached) return PublishOutcome::success();
  PublishOutcome outcome;
  if (!goOn) {
    outcome = gaveUp(attempt, run::steps::kSubmitPublication);
  } else if (!submitted.clicked) {
    outcome = PublishOutcome::failure(FailureReason::ElementNotFound, run::steps::kSubmitPublication,
                                      shownSelectors(parts_.profile.publishButton));
  } else if (std::string dialog = parts_.driver.lastDialogText(attempt.turn.page()); !dialog.empty()) {
    outcome = PublishOutcome::failure(FailureReason::Dialog, run::steps::kSubmitPublication, dialog);
  } else {
    outcome = PublishOutcome::failure(FailureReason::FirstPageNotReached, run::steps::kSubmitPublication,
                                      submitted.lastAddress);
  }
  outcome.unconfirmed = submitted.clicked;
  return outcome;
}

// The platform's own add-video page, not the browser's error page shown at its address.
bool PublishSession::onAddVideoPage(int page, std::stop_token stop) {
  std::string address = parts_.driver.getPageUrl(page, stop).value();
  if (!parts_.platform.isAddVideoPage(address) ||
      isBrowserErrorPage(address, parts_.driver.getPageHtml(page, stop).value()))
    return false;
  parts_.platform.noteAddVideoPage(address);
  return true;
}

// The names selected in the two category lists, "频道/子类" (or "频道" alone).
std::string PublishSession::chosenCategory() const {
  auto selected = [this](std::string_view combo) {
    std::vector<form::ComboItem> items = parts_.form.comboItems(combo);
    int at = parts_.form.comboSelection(combo);
    return at >= 0 && at < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(at)].text
                                                          : std::string();
  };
  std::string first = selected(CategoryCatalog::kFirstLevelCombo);
  std::string second = selected(CategoryCatalog::kSecondLevelCombo);
  if (first.empty()) return {};
  return second.empty() ? first : first + "/" + second;
}

// Uses only the browser started on this account's profile: its first page is brought back to the
// add-video page (without a reload when it is there already); without one the account's browser is
// opened on its profile.
std::string PublishSession::openEditor(run::Attempt& attempt, run::RunBoard& board, bool* loadTimedOut,
                                       FailureReason* notOpened) {
  run::AccountTurn& turn = attempt.turn;
  browser::BrowserDriver& driver = parts_.driver;
  std::stop_token stop = attempt.stop;
  std::vector<int> pages = turn.browserId() > 0 ? driver.listPagesOf(turn.browserId()) : std::vector<int>{};
  if (!pages.empty()) {
    int page = pages.front();
    turn.useBrowser(turn.browserId(), page);
    driver.selectPage(page, stop);
    // A verification waiting for a person is left as it is.
    if (!parts_.platform.isAddVideoPage(driver.getPageUrl(page, stop).value()) &&
        !PageDiagnosis(driver, parts_.platform, parts_.profile, parts_.clock).showsVerification(page, stop)) {
      bool loaded =
          AddVideoNavigation(driver, parts_.platform, parts_.profile, parts_.clock).open(page, stop);
      if (!loaded && loadTimedOut) *loadTimedOut = true;
    }
    readNickname(attempt, board);
  }
  if (stop.stop_requested()) return "stopped";
  if (turn.page() > 0 && driver.isPageAlive(turn.page())) return {};
  turn.forgetBrowser();
  const std::string id = turn.cacheId();
  OpenedBrowser opened = parts_.loginSetup.openAccountBrowser(
      id, [&board, id](std::string_view nickname) { board.setCell(id, run::columns::kNickname, nickname); },
      stop, turn.alongsideOthers(),
      turn.giveUpSeconds() > 0 ? std::chrono::seconds(turn.giveUpSeconds()) : kProfileReleaseBound);
  turn.useBrowser(opened.browserId, opened.page);
  if (opened.loadTimedOut && loadTimedOut) *loadTimedOut = true;
  if (opened.accountFileUnreadable && notOpened) *notOpened = FailureReason::AccountFileUnreadable;
  return opened.failure;
}

// Only the platform's own page names the account: an error page or another site says nothing of it.
void PublishSession::readNickname(run::Attempt& attempt, run::RunBoard& board) {
  const std::string id = attempt.turn.cacheId();
  if (!onAddVideoPage(attempt.turn.page(), attempt.stop)) return;
  std::string nickname =
      PageElements(parts_.driver, attempt.turn.page(), attempt.stop).text(parts_.profile.nickname);
  if (nickname.empty() || attempt.stop.stop_requested()) return;
  rememberNickname(parts_.runDir, id, nickname, [&board, &id](std::string_view text) {
    board.setCell(id, run::columns::kNickname, text);
  });
}

bool PublishSession::startUpload(int page, const std::string& videoPath, std::stop_token stop) {
  browser::BrowserDriver& driver = parts_.driver;
  // The quota is read only from the platform's page: the browser's error page has its own "strong".
  if (!onAddVideoPage(page, stop)) return false;
  PageElements elements(driver, page, stop);
  std::string quota = withoutSpaces(elements.text(parts_.profile.quota));
  if (text::leadingNumber(quota) <= 0) return false;
  driver.showStatusText(page, "开始上传", stop);
  // A file the page could not take (gone meanwhile, no file input) is not an upload in progress.
  if (!elements.handFile(parts_.profile.videoInput, videoPath)) return false;
  return pause(1s, stop);
}

// A progress text that is gone ends the upload; a page that is gone only seems to have none. A reading
// that got no answer from a page that lives is looked at again.
UploadEnd PublishSession::followProgress(run::Attempt& attempt) {
  browser::BrowserDriver& driver = parts_.driver;
  const int page = attempt.turn.page();
  std::stop_token stop = attempt.stop;
  if (!pause(2s, stop)) return UploadEnd::GaveUp;
  PageElements elements(driver, page, stop);
  for (;;) {
    browser::DriverResult<std::string> progress = elements.text(parts_.profile.progress);
    const bool read = readThePage(progress);
    if (!read && !driver.isPageAlive(page)) return UploadEnd::PageGone;
    if (read) {
      driver.showStatusText(page, "当前进度：" + progress.value(), stop);
      if (progress == parts_.profile.processingText) return UploadEnd::Finished;
      if (elements.text(parts_.profile.uploadSuccessTip) == parts_.profile.uploadSucceededText)
        return UploadEnd::Finished;
    }
    pause(2000ms, stop);
    if (!attempt.goOn()) return UploadEnd::GaveUp;
    if (read && progress.value().find('%') == std::string::npos) return UploadEnd::Finished;
  }
}

// A platform may process an arrived file for a minute or more and offer no publish button meanwhile;
// clicking through then would spend every click on a button that is not there yet. The give-up limit
// bounds the wait, and nothing has been clicked, so a video given up here is not in doubt.
bool PublishSession::awaitProcessingEnd(run::Attempt& attempt) {
  browser::BrowserDriver& driver = parts_.driver;
  const int page = attempt.turn.page();
  std::stop_token stop = attempt.stop;
  PageElements elements(driver, page, stop);
  auto processing = [&] {
    return elements.text(parts_.profile.progress).value() == parts_.profile.processingText;
  };
  auto noButton = [&] {
    return elements.text(parts_.profile.publishButton).failure() == browser::FailureKind::ElementNotFound;
  };
  while (processing() && noButton()) {
    driver.showStatusText(page, "等待平台处理视频", stop);
    if (!pause(2000ms, stop) || !attempt.goOn()) return false;
  }
  return !stop.stop_requested();
}

bool PublishSession::enterTitle(int page, const std::string& videoPath, std::stop_token stop) {
  browser::BrowserDriver& driver = parts_.driver;
  driver.showStatusText(page, "设置标题", stop);
  std::string title = run::videoTitle(videoPath);
  if (text::charCount(title) <= longestTitle()) return true;
  PageElements elements(driver, page, stop);
  elements.setValue(parts_.profile.titleInput, "");
  elements.type(parts_.profile.titleInput, text::leftChars(title, longestTitle()), {1, 3, 3, 1});
  return true;
}

std::string PublishSession::findCover(const std::string& videoPath) const {
  if (parts_.form.checked(publish_controls::kLocalCover)) {
    std::string cover = run::coverPathFor(videoPath);
    return platform::fileExists(cover) ? cover : std::string();
  }
  // The same listing the material picker draws random covers from: the folder's own *.jpg files.
  std::vector<std::string> pictures =
      platform::listFiles(parts_.form.text(publish_controls::kRandomCoverFolder), "*.jpg", false);
  if (pictures.empty()) return {};
  return pictures[static_cast<std::size_t>(
      RandomDraw::position(static_cast<int>(pictures.size()), parts_.clock) - 1)];
}

bool PublishSession::enterCover(int page, const std::string& videoPath, std::stop_token stop) {
  std::string cover = findCover(videoPath);
  if (cover.empty()) return false;
  PageElements elements(parts_.driver, page, stop);
  elements.click(parts_.profile.coverUpload);
  pause(1s, stop);
  parts_.driver.setUploadFile(page, 3, cover, stop);
  pause(5s, stop);
  elements.click(parts_.profile.coverConfirm);
  return !stop.stop_requested();
}

bool PublishSession::enterDescription(int page, const std::string& nickname, const std::string& videoPath,
                                      std::stop_token stop) {
  browser::BrowserDriver& driver = parts_.driver;
  driver.showStatusText(page, "写描述", stop);
  std::string description = descriptionText(parts_.form.text(publish_controls::kDescriptionTemplate),
                                            nickname, run::videoTitle(videoPath));
  PageElements(driver, page, stop).type(parts_.profile.description, description, {1, 0, 0, 1});
  pause(1s, stop);
  return true;
}

// The drop-downs' entries are clicked directly, first-level entries first; the second-level entries
// follow the fixed number of first-level ones. A channel without sub-categories gets no second click.
void PublishSession::chooseCategory(int page, std::stop_token stop) {
  CategoryCatalog catalog(parts_.form);
  int first = catalog.selectedFirstLevelPosition();
  if (first < 1) return;
  PageElements elements(parts_.driver, page, stop);
  elements.click(parts_.profile.categoryEntries, first);
  pause(2000ms, stop);
  int second = catalog.selectedSecondLevelValue();
  if (second < 1) return;
  elements.click(parts_.profile.categoryEntries, parts_.profile.firstLevelEntries + second);
  pause(500ms, stop);
}

// The address is looked at after every click, the last one included: a confirmation that comes slowly
// still counts.
Submission PublishSession::submitPublication(int page, std::stop_token stop,
                                             const std::function<void(int)>& beforeLeaving) {
  browser::BrowserDriver& driver = parts_.driver;
  driver.showStatusText(page, "开始发布", stop);
  Submission submitted;
  bool gone = false;
  PageElements elements(driver, page, stop);
  for (int clicks = 1; clicks <= parts_.profile.publishClicks && !stop.stop_requested(); ++clicks) {
    // A page that is gone takes no click.
    if (!driver.isPageAlive(page)) {
      gone = true;
      break;
    }
    // A click that failed otherwise (no answer in time, the page going meanwhile) was sent to a live page
    // and may have reached it. The first answer that the page or browser is gone ends the clicks.
    browser::DriverResult<bool> click = elements.click(parts_.profile.publishButton);
    if (click.failure() != browser::FailureKind::ElementNotFound) submitted.clicked = true;
    if ((gone = fromAGonePage(click))) break;
    pause(1000ms, stop);
    browser::DriverResult<std::string> address = driver.getPageUrl(page, stop);
    if ((gone = fromAGonePage(address))) break;
    submitted.lastAddress = address.value();
    if (parts_.platform.isFirstPage(submitted.lastAddress)) {
      parts_.platform.noteFirstPage(submitted.lastAddress);
      submitted.reached = true;
      break;
    }
  }
  if (stop.stop_requested() || gone) return submitted;
  driver.showStatusText(page, submitted.reached ? "已发表" : "未能发表", stop);
  if (!submitted.reached && beforeLeaving) beforeLeaving(page);
  driver.reloadPage(page, false, stop);
  driver.navigate(page, parts_.platform.firstPage(), stop);
  return submitted;
}

}  // namespace vidrella::publish
