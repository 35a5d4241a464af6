#pragma once
// What the practice platform's faults keep between requests: the generator their rates are drawn from,
// the publications counted for the logout fault, the logins it ended and each account's verification.
// The server's workers call it at once; one lock guards it all.

#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "practice/practice_faults.h"

namespace vidrella::practice {

class PracticeFaultState {
 public:
  explicit PracticeFaultState(std::uint64_t seed) : draws_(seed) {}

  // The draws start again from `seed`, so a round repeats.
  void reseed(std::uint64_t seed);

  // True for a chance that misbehaves at `rate`; a rate of 0 draws nothing.
  bool draw(double rate);
  // One of `n` choices, drawn.
  std::size_t choose(std::size_t n);

  // What the add-video page's script does wrong this time, drawn now.
  std::string pageFaultsJson(const PracticeFaults& faults);

  // The verify fault: every Nth add-video load of an account shows the verification page instead, and
  // so does every load after it until the slider is solved. The load right after solving shows the page.
  bool verificationDue(const std::string& nickname, int every);
  // The account solved its slider (nothing happens when it was not asked for one).
  void solveVerification(const std::string& nickname);

  // The logout fault's count of the server's publications: true for every Nth (`every` of 0 or less:
  // never), whose login `token` is then noted as lost.
  bool endsLogin(const std::string& token, int every);
  // Whether the logout fault ended the login of `token`.
  bool loginLost(const std::string& token) const;

 private:
  mutable std::mutex mutex_;
  std::mt19937_64 draws_;
  std::uint64_t publicationsMade_ = 0;
  struct Verification {
    std::uint64_t loads = 0;  // add-video loads that counted
    bool pending = false;     // the account sees the verification page
    bool justSolved = false;  // its next load shows the add-video page
  };
  std::map<std::string, Verification> verifications_;  // by nickname
  std::set<std::string> lostLogins_;                   // login tokens the logout fault ended
};

}  // namespace vidrella::practice
