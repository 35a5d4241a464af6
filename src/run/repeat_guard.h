#pragma once
// Asked by the scheduler before a video is handed to the platform: whether it went out for the account
// already, whatever the file is called now and wherever it lies.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vidrella::run {

// A video that went out for the account before, or may have.
struct EarlierPublication {
  std::string when;       // a short text saying when
  bool confirmed = true;  // false: the publish button was clicked but the platform's answer never came
};

class RepeatGuard {
 public:
  virtual ~RepeatGuard() = default;
  // Whether the video was published (or may have been) for the account before; nullopt when it never
  // was. A confirmed one is disposed of as if just published; an unconfirmed one is kept for the
  // operator to decide and never handed over again by the program. A check cut short by `stop` (a
  // large video's hash) answers nullopt.
  virtual std::optional<EarlierPublication> publishedBefore(std::string_view cacheId,
                                                            const std::string& videoPath,
                                                            std::stop_token stop = {}) = 0;
};

// The status text of a video that is not handed over again.
std::string repeatStatusText(std::string_view when);

}  // namespace vidrella::run
