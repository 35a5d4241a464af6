#pragma once
// The practice platform's ledger: every accepted publication, in order, kept in memory and in one JSON
// file (replaced atomically at every addition) so that it survives the program.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "practice/publication.h"

namespace vidrella::practice {

class PublicationLedger {
 public:
  // `path`: the ledger file; an existing file is read, an unreadable one is kept aside as "<path>.bad"
  // so that nothing recorded is overwritten.
  explicit PublicationLedger(std::string path);

  // Gives the publication its id, appends it and writes the file; false when the file could not be
  // written (the publication is kept in memory all the same).
  bool add(Publication& publication);
  std::vector<Publication> all() const;
  std::vector<Publication> of(const std::string& nickname) const;
  // Publications of the nickname on the local calendar day of `now`.
  int countOnDay(const std::string& nickname, std::chrono::system_clock::time_point now) const;
  // The whole ledger as a JSON array text.
  std::string toJsonText() const;

 private:
  std::string path_;
  mutable std::mutex mutex_;
  std::vector<Publication> publications_;
};

// JSON text that never throws: invalid UTF-8 in a text is replaced.
std::string dumpJson(const nlohmann::ordered_json& json);

// Local date "YYYY-MM-DD" and time "YYYY-MM-DD HH:MM:SS" of a moment.
std::string localDate(std::chrono::system_clock::time_point at);
std::string localDateTime(std::chrono::system_clock::time_point at);

}  // namespace vidrella::practice
