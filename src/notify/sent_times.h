#pragma once
// When each account was last sent each kind of message, kept in a small file of the data folder so that
// "one message per account and kind an hour" holds across starts of the program, not only within one.
// The times are wall-clock seconds since the epoch (the Clock's time of day), which a restart keeps.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/clock.h"
#include "notify/notify_format.h"

namespace vidrella::notify {

// <run>/data/notify-sent.json: [{"kind":"logged_out","account":"101","time":1772352000}, ...]
inline constexpr std::string_view kSentTimesFile = "notify-sent.json";
inline constexpr std::uint64_t kMostSentTimesBytes = 1 << 20;

class SentTimes {
 public:
  // Reads `file` ("" keeps the times in memory only). A file that is not there is no problem; one that
  // cannot be read (no regular file, too large, no such list) is ignored and `warn` told why.
  SentTimes(std::string file, std::chrono::seconds window, std::function<void(const std::string&)> warn);

  // True when the account had no message of this kind within the window around `now`, which is then
  // noted and written to the file. A time noted later than `now` (the clock was set back) counts
  // while it is within the window; one further ahead is taken for a wrong clock and ignored.
  bool claim(NotifyKind kind, const std::string& account, Clock::TimePoint now);

 private:
  void load();
  void save(Clock::TimePoint now);

  std::string file_;
  std::chrono::seconds window_;
  std::function<void(const std::string&)> warn_;
  // By kind (as kindKey names it) and account: seconds since the epoch.
  std::map<std::pair<std::string, std::string>, std::int64_t> last_;
};

}  // namespace vidrella::notify
