#pragma once
// A run of the scheduler without a browser or a platform: the real window model and run board, a
// virtual clock, the scripted browser driver, material from a real temporary folder handed out in
// order, and a publisher that answers from a script and notes when and for whom it was called.

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/file_util.h"
#include "form/form_model.h"
#include "run/material_picker.h"
#include "run/material_source.h"
#include "run/publisher.h"
#include "run/run_board.h"
#include "run/run_controls.h"
#include "run/upload_scheduler.h"
#include "scripted_browser_driver.h"
#include "temp_dir.h"
#include "virtual_clock.h"

namespace vidrella::run::testing {

// A local wall-clock time of a fixed day.
inline Clock::TimePoint localTime(int hour, int minute) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 17;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return Clock::TimePoint::clock::from_time_t(std::mktime(&tm));
}

// A local wall-clock time in January 2027, for tests that span days.
inline Clock::TimePoint januaryTime(int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = 2027 - 1900;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return Clock::TimePoint::clock::from_time_t(std::mktime(&tm));
}

// Hands out the videos of each folder in order; a folder's list is its own, so two accounts never
// share one.
class QueuedMaterial : public MaterialSource {
 public:
  std::map<std::string, std::deque<std::string>> videos;  // folder -> paths still to hand out
  std::vector<std::string> disposed;
  std::function<void()> onPick;

  std::string folderFor(std::string_view accountFolder) override { return std::string(accountFolder); }
  std::string pick(std::string_view folder, const PickRequest& request) override {
    if (onPick) onPick();
    std::lock_guard lock(*mutex_);  // parallel turns pick and dispose at once
    auto& queue = videos[std::string(folder)];
    if (queue.empty()) {
      request.writeStatus("没有视频");
      return {};
    }
    return queue.front();  // stays until disposed of, as a real folder's file does
  }
  void prepareCover(std::string_view) override {}
  void dispose(std::string_view path) override {
    std::lock_guard lock(*mutex_);
    disposed.emplace_back(path);
    std::error_code ignored;
    std::filesystem::remove(files::toFsPath(path), ignored);
    for (auto& [folder, queue] : videos)
      if (!queue.empty() && queue.front() == path) queue.pop_front();
  }

 private:
  // Shared so that a fixture's material can be replaced by assignment.
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

// The material picker as the program's run uses it.
class PickerMaterial : public MaterialSource {
 public:
  explicit PickerMaterial(form::FormModel& form) : picker_(form, noCheck_) {}
  std::string folderFor(std::string_view folder) override { return picker_.materialFolderFor(folder); }
  std::string pick(std::string_view folder, const PickRequest& request) override {
    return picker_.pick(folder, request);
  }
  bool hasVideo(std::string_view folder) override { return picker_.hasVideo(folder); }
  void prepareCover(std::string_view path) override { picker_.prepareCover(path); }
  void dispose(std::string_view path) override { picker_.dispose(path); }

 private:
  NoTitleCheck noCheck_;
  MaterialPicker picker_;
};

struct PublishCall {
  std::string cacheId;
  std::string videoPath;
  Clock::TimePoint at;
  std::string publishedTodayCell;  // the account's 今天已发 when the call began
};

class ScriptedPublisher : public Publisher {
 public:
  explicit ScriptedPublisher(Clock& clock) : clock_(clock) {}
  std::vector<PublishCall> calls;
  std::deque<bool> results;  // published or not, in call order; empty: published
  std::function<PublishOutcome(Attempt&)> behaviour;

  PublishOutcome publish(Attempt& attempt, RunBoard& board) override {
    calls.push_back({attempt.turn.cacheId(), attempt.videoPath, clock_.now(),
                     board.cell(attempt.turn.cacheId(), columns::kPublishedToday)});
    if (behaviour) return behaviour(attempt);
    bool ok = results.empty() ? true : results.front();
    if (!results.empty()) results.pop_front();
    return ok ? PublishOutcome::success() : PublishOutcome::failure(FailureReason::NotReady, "startUpload");
  }

 private:
  Clock& clock_;
};

class RecordingLog : public RunLog {
 public:
  std::vector<std::pair<std::string, std::string>> lines;
  std::function<void(std::string_view, std::string_view)> onLine;
  void line(std::string_view cacheId, std::string_view text) override {
    lines.emplace_back(cacheId, text);
    if (onLine) onLine(cacheId, text);
  }
  bool has(std::string_view text) const {
    for (const auto& [id, t] : lines)
      if (t == text) return true;
    return false;
  }
};

class RunFixture : public ::testing::Test {
 protected:
  RunFixture() : clock_(localTime(9, 0)), publisher_(clock_) { form_.setChecked(controls::kLoop, false); }

  // Adds an account row with its own material folder holding `videos` real files; gives its folder.
  std::string addAccount(const std::string& id, int videos) {
    int row = form_.addRow();
    std::string folder = dir_.file("m" + id);
    form_.setCell(row, columns::kNickname, "nick" + id);
    form_.setCell(row, columns::kMaterialFolder, folder);
    form_.setCell(row, columns::kAccountId, id);
    for (int v = 1; v <= videos; ++v)
      material_.videos[folder].push_back(dir_.write("m" + id + "/v" + std::to_string(v) + ".mp4", "video"));
    return folder;
  }

  void runScheduler(int giveUpSeconds = 0) { runSchedulerWith(material_, giveUpSeconds); }
  void runSchedulerWith(MaterialSource& material, int giveUpSeconds = 0) {
    auto tell = [this](std::string_view text) { told_.emplace_back(text); };
    UploadScheduler scheduler(
        {board_, clock_, driver_, material, publisher_, observer_, tell, repeats_, &memory_}, giveUpSeconds);
    scheduler.run(stop_.get_token());
  }

  // Stops the run from inside it, as the toggle does: the token first, then the board's gate.
  void stopRun() {
    stop_.request_stop();
    board_.close();
  }

  std::string status(const std::string& id) const {
    return form_.cellOfRow(columns::kAccountId, id, columns::kStatus).value_or("?");
  }
  std::string cell(const std::string& id, int column) const {
    return form_.cellOfRow(columns::kAccountId, id, column).value_or("?");
  }

  vidrella::testing::TempDir dir_;
  form::FormModel form_;
  VirtualClock clock_;
  browser::ScriptedBrowserDriver driver_;
  QueuedMaterial material_;
  ScriptedPublisher publisher_;
  RecordingLog log_;
  RunBoard board_{form_, &log_};
  std::stop_source stop_;
  std::vector<std::string> told_;  // the messages for the operator
  AttemptObserver* observer_ = nullptr;
  RepeatGuard* repeats_ = nullptr;
  RunMemory memory_;
};

}  // namespace vidrella::run::testing
