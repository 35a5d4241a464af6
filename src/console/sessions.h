#pragma once
// The console's logged-in sessions and the clients banned for failed logins, in the time of a Clock
// (virtual in tests). Thread-safe: the server's connection threads share them.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"

namespace vidrella::console {

struct Session {
  std::string token;  // the cookie's value: 128 random bits as hex
  std::string csrf;   // what requests that change anything carry in X-CSRF-Token
};

class SessionStore {
 public:
  static constexpr std::size_t kMostSessions = 64;

  SessionStore(const Clock& clock, std::chrono::minutes idleLimit) : clock_(clock), idleLimit_(idleLimit) {}

  // A new session; nullopt when the system's generator fails. Past kMostSessions the one idle longest ends.
  std::optional<Session> open();
  // The live session of `token`, its idle time starting again; nullopt for none or one idle too long.
  std::optional<Session> find(const std::string& token);
  void close(const std::string& token);

 private:
  struct Entry {
    std::string csrf;
    Clock::TimePoint lastSeen;
  };
  void dropExpired(Clock::TimePoint now);

  const Clock& clock_;
  const std::chrono::minutes idleLimit_;
  std::mutex mutex_;
  std::map<std::string, Entry> sessions_;
};

// A client address that failed to log in kFailuresBeforeBan times in a row is refused for kBanTime.
class LoginBans {
 public:
  static constexpr int kFailuresBeforeBan = 5;
  static constexpr std::chrono::minutes kBanTime{10};
  static constexpr std::size_t kMostClients = 4096;

  explicit LoginBans(const Clock& clock) : clock_(clock) {}

  bool banned(const std::string& client);
  void failed(const std::string& client);
  void succeeded(const std::string& client);

 private:
  struct Entry {
    int failures = 0;
    std::optional<Clock::TimePoint> bannedUntil;
  };
  void makeRoom();

  const Clock& clock_;
  std::mutex mutex_;
  std::map<std::string, Entry> clients_;
};

// `bytes` random bytes of the system's secure generator as lower-case hex; nullopt when it fails.
std::optional<std::string> randomToken(std::size_t bytes = 16);

}  // namespace vidrella::console
