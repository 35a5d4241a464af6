#include "console/sessions.h"

#include <algorithm>

#include "console/crypto.h"

namespace vidrella::console {

std::optional<std::string> randomToken(std::size_t bytes) {
  const std::optional<std::string> random = secureRandomBytes(bytes);
  if (!random) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : *random) {
    hex += kDigits[(static_cast<unsigned char>(byte) >> 4) & 0xf];
    hex += kDigits[static_cast<unsigned char>(byte) & 0xf];
  }
  return hex;
}

std::optional<Session> SessionStore::open() {
  std::optional<std::string> token = randomToken();
  std::optional<std::string> csrf = randomToken();
  if (!token || !csrf) return std::nullopt;
  std::lock_guard lock(mutex_);
  const Clock::TimePoint now = clock_.now();
  dropExpired(now);
  if (sessions_.size() >= kMostSessions) {
    const auto idlest =
        std::min_element(sessions_.begin(), sessions_.end(),
                         [](const auto& a, const auto& b) { return a.second.lastSeen < b.second.lastSeen; });
    sessions_.erase(idlest);
  }
  sessions_[*token] = Entry{*csrf, now};
  return Session{*token, *csrf};
}

std::optional<Session> SessionStore::find(const std::string& token) {
  std::lock_guard lock(mutex_);
  const Clock::TimePoint now = clock_.now();
  dropExpired(now);
  const auto found = sessions_.find(token);
  if (token.empty() || found == sessions_.end()) return std::nullopt;
  found->second.lastSeen = now;
  return Session{found->first, found->second.csrf};
}

void SessionStore::close(const std::string& token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(token);
}

void SessionStore::dropExpired(Clock::TimePoint now) {
  std::erase_if(sessions_, [&](const auto& entry) { return now - entry.second.lastSeen >= idleLimit_; });
}

bool LoginBans::banned(const std::string& client) {
  std::lock_guard lock(mutex_);
  const auto found = clients_.find(client);
  if (found == clients_.end() || !found->second.bannedUntil) return false;
  if (clock_.now() < *found->second.bannedUntil) return true;
  clients_.erase(found);  // the ban is over: the count starts again
  return false;
}

void LoginBans::failed(const std::string& client) {
  std::lock_guard lock(mutex_);
  if (!clients_.contains(client)) makeRoom();
  Entry& entry = clients_[client];
  if (entry.bannedUntil) return;
  if (++entry.failures >= kFailuresBeforeBan) entry.bannedUntil = clock_.now() + kBanTime;
}

void LoginBans::succeeded(const std::string& client) {
  std::lock_guard lock(mutex_);
  const auto found = clients_.find(client);
  if (found != clients_.end() && !found->second.bannedUntil) clients_.erase(found);
}

// Keeps the table bounded however many addresses fail: bans that are over go first, then counts that
// have not led to a ban; a running ban is never forgotten to make room.
void LoginBans::makeRoom() {
  if (clients_.size() < kMostClients) return;
  const Clock::TimePoint now = clock_.now();
  std::erase_if(clients_, [&](const auto& entry) {
    return entry.second.bannedUntil && now >= *entry.second.bannedUntil;
  });
  if (clients_.size() < kMostClients) return;
  std::erase_if(clients_, [](const auto& entry) { return !entry.second.bannedUntil; });
}

}  // namespace vidrella::console
