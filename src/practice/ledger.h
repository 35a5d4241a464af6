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
  // `path`: the ledger file; an existing file is read. A file that is not a ledger of ours (not a JSON
  // array of publications with whole-number ids) is refused: it stays as it is, nothing is added, and
  // problem() says why.
  explicit PublicationLedger(std::string path);

  // Why the ledger refuses additions, naming its file; "" when it takes them.
  const std::string& problem() const { return problem_; }

  // Gives the publication the next id (one above the largest so far), appends it and writes the file;
  // false when the ledger refuses additions or the ids are used up (nothing added), or when the file
  // could not be written (the publication is kept in memory all the same).
  bool add(Publication& publication);
  std::vector<Publication> all() const;
  std::vector<Publication> of(const std::string& nickname) const;
  // Publications of the nickname on the local calendar day of `now`.
  int countOnDay(const std::string& nickname, std::chrono::system_clock::time_point now) const;
  // The whole ledger as a JSON array text.
  std::string toJsonText() const;

 private:
  bool read(const std::string& text);

  std::string path_;
  std::string problem_;
  std::int64_t lastId_ = 0;
  mutable std::mutex mutex_;
  std::vector<Publication> publications_;
};

// JSON text that never throws: invalid UTF-8 in a text is replaced.
std::string dumpJson(const nlohmann::ordered_json& json);

// Local date "YYYY-MM-DD" and time "YYYY-MM-DD HH:MM:SS" of a moment.
std::string localDate(std::chrono::system_clock::time_point at);
std::string localDateTime(std::chrono::system_clock::time_point at);

}  // namespace vidrella::practice
