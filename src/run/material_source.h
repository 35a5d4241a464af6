#pragma once
// Where a run's videos come from and where they go after publication: the material picker as the
// scheduler uses it.

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vidrella::run {

// Writes a text into the 状态 cell of the account whose turn it is.
using RowStatusWriter = std::function<void(std::string_view)>;

// What a pick may do on behalf of the run that asks.
struct PickRequest {
  RowStatusWriter writeStatus;  // the 状态 cell of the account whose turn it is; empty: not written
  // Runs a change the pick makes (a file renamed, moved or deleted, a status-bar text) only while the
  // run is on; false, without running it, once the run is stopped. Empty: the change always runs.
  std::function<bool(const std::function<void()>&)> whileOpen;
  // Videos this run no longer tries (published but not disposable, or possibly published); the pick
  // goes on to the next video. Empty: none.
  std::function<bool(const std::string&)> passedOver;
  // Adds a video the pick found unusable for good (a name that is no text) to those this run passes
  // over, so it is named once. Empty: it is named at every pick.
  std::function<void(const std::string&)> passOver;
  std::stop_token stop;
};

class MaterialSource {
 public:
  virtual ~MaterialSource() = default;
  // The folder to pick from for an account whose list row names `accountFolder`.
  virtual std::string folderFor(std::string_view accountFolder) = 0;
  // The next video of the folder, "" when this attempt has none. Messages go through the request.
  virtual std::string pick(std::string_view folder, const PickRequest& request) = 0;
  // Whether the folder holds a video to pick at all; a source that cannot tell answers true.
  virtual bool hasVideo(std::string_view /*folder*/) { return true; }
  virtual void prepareCover(std::string_view videoPath) = 0;
  // Deletes or moves away a published video and its cover.
  virtual void dispose(std::string_view videoPath) = 0;
};

}  // namespace vidrella::run
