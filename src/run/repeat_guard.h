#pragma once
// Asked by the scheduler before a video is handed to the platform: whether it went out for the account
// already, whatever the file is called now and wherever it lies.

#include <optional>
#include <string>
#include <string_view>

namespace vidrella::run {

class RepeatGuard {
 public:
  virtual ~RepeatGuard() = default;
  // When the video was published for the account before: a short text saying when (or that an earlier
  // attempt was cut off after the publish button); nullopt when it never was.
  virtual std::optional<std::string> publishedBefore(std::string_view cacheId,
                                                     const std::string& videoPath) = 0;
};

// The status text of a video that is not handed over again.
std::string repeatStatusText(std::string_view when);

}  // namespace vidrella::run
