#pragma once
// The last status texts of each account, for the evidence of a failure: a RunLog that keeps the lines
// and passes them on to the run's own log (the headless program's printed lines), if any.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "run/run_board.h"

namespace vidrella::journal {

class StatusHistory final : public run::RunLog {
 public:
  explicit StatusHistory(run::RunLog* next = nullptr, std::size_t keep = 30) : next_(next), keep_(keep) {}
  void line(std::string_view cacheId, std::string_view text) override;
  // The account's last lines, oldest first.
  std::vector<std::string> lastOf(const std::string& cacheId) const;

 private:
  run::RunLog* next_;
  const std::size_t keep_;
  // An account's last lines, written over in turn, oldest first once the ring has gone round. Each
  // string keeps its room, so once they have grown to the account's usual line lengths a new line
  // allocates nothing: lines that come and go all day would otherwise leave small blocks scattered over
  // the heap's pages.
  struct Ring {
    std::vector<std::string> lines;
    std::size_t next = 0;  // where the next line goes; the oldest line once the ring is full
  };
  mutable std::mutex mutex_;
  std::map<std::string, Ring, std::less<>> lines_;
};

}  // namespace vidrella::journal
