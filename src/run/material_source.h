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

class MaterialSource {
 public:
  virtual ~MaterialSource() = default;
  // The folder to pick from for an account whose list row names `accountFolder`.
  virtual std::string folderFor(std::string_view accountFolder) = 0;
  // The next video of the folder, "" when this attempt has none. Messages go to `writeStatus`.
  virtual std::string pick(std::string_view folder, const RowStatusWriter& writeStatus, std::stop_token stop) = 0;
  virtual void prepareCover(std::string_view videoPath) = 0;
  // Deletes or moves away a published video and its cover.
  virtual void dispose(std::string_view videoPath) = 0;
};

}  // namespace vidrella::run
