#pragma once
// Turns what happens in runs and health checks into messages for the operator: an account found logged
// out, its quota used up, a verification page, three failed attempts in a row, a run that stopped because
// its journal could not be written, a run that ended (each account's figures), and a run that never ended
// because the program stopped by a fault (a marker file in the logs folder lives while a run is on; found at
// the next start, it is told then).

#include <map>
#include <mutex>
#include <string>

#include "notify/notifier.h"
#include "run/upload_scheduler.h"

namespace vidrella::notify {

inline constexpr int kFailuresInARow = 3;
inline constexpr std::string_view kRunMarkerFile = "run-in-progress.marker";

class AttemptEvents final : public run::AttemptObserver {
 public:
  AttemptEvents(Notifier& notifier, Clock& clock, std::string logsDir);

  // At start-up: a marker left by a run that never ended is told and removed.
  void programStarted();
  void runStarted();
  void runEnded(bool byItself);
  std::string attemptFinished(const run::AttemptReport& report) override;
  void recordNotWritten(const run::AttemptReport& report, std::string_view message) override;
  // The health check's verdict of not logged in.
  void loggedOutAtCheck(const std::string& account, const std::string& nickname);

 private:
  struct Tally {
    std::string nickname;
    int published = 0;
    int failed = 0;
    int failedInARow = 0;
  };
  void tell(NotifyKind kind, const run::AttemptReport& report, std::string text);
  std::string markerPath() const;

  Notifier& notifier_;
  Clock& clock_;
  const std::string logsDir_;
  std::mutex mutex_;
  std::map<std::string, Tally> tallies_;  // this run's, by account
  std::vector<std::string> order_;        // accounts in the order of their first attempt
};

}  // namespace vidrella::notify
