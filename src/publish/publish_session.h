#pragma once
// One video's publication on the platform's add-video page, in the account's own browser: open or reuse
// the page, hand over the file, enter title, cover, description and category while the upload runs,
// follow the upload's progress, and publish. Between its steps it asks the turn's give-up check.

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "browser/browser_driver.h"
#include "common/clock.h"
#include "form/form_model.h"
#include "publish/login_setup.h"
#include "publish/platform_address.h"
#include "run/publisher.h"
#include "run/run_board.h"

namespace vidrella::publish {

namespace publish_controls {
inline constexpr std::string_view kLocalCover = "单选框_本地封面";
inline constexpr std::string_view kRandomCoverFolder = "编辑框_随机封面目录";
inline constexpr std::string_view kDescriptionTemplate = "编辑框_简介模板内容";
}  // namespace publish_controls

struct PublishParts {
  form::FormModel& form;
  browser::BrowserDriver& driver;
  Clock& clock;
  LoginSetup& loginSetup;
  PlatformAddress platform;
  std::string runDir;
  PlatformProfile profile = {};
};

// What clicking the publish button came to.
struct Submission {
  bool reached = false;     // the page showed the platform's first page
  bool clicked = false;     // the button was there for at least one click (the platform may have the video)
  std::string lastAddress;  // the page's address at the last look
};

// How following the upload ended.
enum class UploadEnd {
  Finished,  // the platform has the file (or the page shows no progress any more)
  GaveUp,    // the give-up limit passed, or the run was stopped
  PageGone,  // the account's page or its browser went away before the upload finished
};

class PublishSession final : public run::Publisher {
 public:
  explicit PublishSession(PublishParts parts) : parts_(std::move(parts)) {}

  run::PublishOutcome publish(run::Attempt& attempt, run::RunBoard& board) override;

  // The steps, on the turn's page.
  // Why no page could be had ("" when the turn has one now). `loadTimedOut` is set when the page was
  // sent to the add-video page, or the account's browser opened on it, and did not finish loading in
  // time; `notOpened` to
  // AccountFileUnreadable when the account's file kept its browser from being opened.
  std::string openEditor(run::Attempt& attempt, run::RunBoard& board, bool* loadTimedOut = nullptr,
                         run::FailureReason* notOpened = nullptr);
  bool startUpload(int page, const std::string& videoPath, std::stop_token stop);
  UploadEnd followProgress(run::Attempt& attempt);
  bool awaitProcessingEnd(run::Attempt& attempt);
  bool enterTitle(int page, const std::string& videoPath, std::stop_token stop);
  bool enterCover(int page, const std::string& videoPath, std::stop_token stop);
  bool enterDescription(int page, const std::string& nickname, const std::string& videoPath,
                        std::stop_token stop);
  void chooseCategory(int page, std::stop_token stop);
  // Clicks the publish button until the page shows the platform's first page.
  // `beforeLeaving` is told while the page still shows a refusal, before it is reloaded.
  Submission submitPublication(int page, std::stop_token stop,
                               const std::function<void(int)>& beforeLeaving = {});

  // The cover the cover step would upload for the video now, "" when none can be found.
  std::string findCover(const std::string& videoPath) const;

 private:
  std::size_t longestTitle() const { return static_cast<std::size_t>(parts_.profile.longestTitle); }
  bool pause(std::chrono::milliseconds duration, std::stop_token stop) {
    return parts_.clock.waitFor(duration, stop);
  }
  void readNickname(run::Attempt& attempt, run::RunBoard& board);
  template <class Timed>
  run::PublishOutcome publishSteps(run::Attempt& attempt, run::RunBoard& board, Timed& timed);
  run::PublishOutcome afterSubmission(const Submission& submitted, run::Attempt& attempt);
  bool onAddVideoPage(int page, std::stop_token stop);
  std::string chosenCategory() const;

  PublishParts parts_;
};

// The template with every "{nick}" replaced by the nickname, then every "{title}" by the title; letter
// case in the placeholders is ignored.
std::string descriptionText(std::string_view templateText, std::string_view nickname, std::string_view title);

}  // namespace vidrella::publish
