#pragma once
// How the practice platform misbehaves on purpose (`--practice-faults LIST`), so that a run can be tried
// against the troubles a real platform gives: slow or failing pages, stalled uploads, dialogs, lost
// logins, verification pages. A rate is the share of chances that misbehave, drawn from a generator
// seeded with `seed`, so a round can be repeated; a count N of 0 leaves that fault off.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vidrella::practice {

struct PracticeFaults {
  double slow = 0;  // a platform page (add-video, first page, login) answers only after slowTime
  std::chrono::milliseconds slowTime{3000};
  double http500 = 0;  // a load of the add-video page or the first page answers HTTP 500
  double stall = 0;    // a video upload stops at stallPercent % and never finishes
  int stallPercent = 40;
  double spinner = 0;  // a finished upload stays "文件处理中..." for spinnerTime
  std::chrono::milliseconds spinnerTime{60000};
  double hiddenList = 0;  // closed category lists are hidden with display:none
  double dialog = 0;      // an alert or a confirm opens at one of the page's steps
  int logout = 0;         // every Nth publication ends the publishing account's login
  double query = 0;       // after a publication the first page is reached with a query string
  int quota = 0;          // publications per account and day (0: the platform's usual quota)
  int publishClicks = 0;  // the publish button publishes only at its Nth click
  int verify = 0;         // every Nth add-video load asks for a slider verification
  std::uint64_t seed = 1;

  bool any() const;
  // The same faults with their waits stretched or shrunk by `scale` (the program's --time-scale).
  PracticeFaults scaledBy(double scale) const;
};

// Reads "name=value,name=value"; nullopt with a one-line `error` naming the refused entry for an unknown
// name, a bad value, an entry given twice or an empty entry.
std::optional<PracticeFaults> parsePracticeFaults(std::string_view text, std::string& error);

}  // namespace vidrella::practice
