/*
 * Decides by seeded draws and by counters when a fault strikes. All draws share one generator, so
 * a seed repeats a round only when the calls come in the same order. A nickname's verification
 * goes from counting loads to pending, then to just solved, and back to counting.
 */
#include "practice/fault_state.h"

#include "common/text.h"
#include "practice/ledger.h"

namespace vidrella::practice {

using Json = nlohmann::ordered_json;

void PracticeFaultState::reseed(std::uint64_t seed) {
  std::lock_guard lock(mutex_);
  draws_.seed(seed);
}

bool PracticeFaultState::draw(double rate) {
  if (rate <= 0) return false;
  std::lock_guard lock(mutex_);
  // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, so a rate of 1
  // always hits.
  return static_cast<double>(draws_() >> 11) * 0x1.0p-53 < rate;
}

std::size_t PracticeFaultState::choose(std::size_t n) {
  std::lock_guard lock(mutex_);
  // `n` must be above 0, as the remainder by 0 is undefined.
  return static_cast<std::size_t>(draws_() % n);
}

// Takes no lock itself: draw() and choose() each lock mutex_, which is not recursive.
std::string PracticeFaultState::pageFaultsJson(const PracticeFaults& faults) {
  static constexpr const char* kSteps[] = {"loaded", "file", "cover", "publish"};
  Json json;
  json["hiddenList"] = draw(faults.hiddenList);
  if (draw(faults.dialog)) {
    json["dialog"] = {{"step", kSteps[choose(4)]}, {"kind", choose(2) == 0 ? "alert" : "confirm"}};
  }
  json["publishClicks"] = faults.publishClicks;
  // Keeps a "</script>" inside a text from ending the script element around the JSON; "\/" still
  // reads as "/".
  return text::replaceAll(dumpJson(json), "</", "<\\/");
}

bool PracticeFaultState::verificationDue(const std::string& nickname, int every) {
  if (every <= 0) return false;
  std::lock_guard lock(mutex_);
  Verification& v = verifications_[nickname];
  if (v.pending) return true;
  if (v.justSolved) {
    v.justSolved = false;
    return false;
  }
  // With `every` 3, loads 1 and 2 pass and load 3 is held. Held loads and the one right after
  // solving are not counted, so the next one held is load 6.
  v.pending = ++v.loads % static_cast<std::uint64_t>(every) == 0;
  return v.pending;
}

void PracticeFaultState::solveVerification(const std::string& nickname) {
  std::lock_guard lock(mutex_);
  const auto it = verifications_.find(nickname);
  if (it != verifications_.end() && it->second.pending) {
    it->second.pending = false;
    it->second.justSolved = true;
  }
}

bool PracticeFaultState::endsLogin(const std::string& token, int every) {
  if (every <= 0) return false;
  std::lock_guard lock(mutex_);
  // One count for all accounts: the login that ends is whichever made the Nth publication.
  if (++publicationsMade_ % static_cast<std::uint64_t>(every) != 0) return false;
  lostLogins_.insert(token);
  return true;
}

bool PracticeFaultState::loginLost(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return !token.empty() && lostLogins_.contains(token);
}

}  // namespace vidrella::practice
