#pragma once
// What the material picker asks before it hands out a video: does this title already occur often
// enough elsewhere to count as duplicate content?

#include <stop_token>
#include <string_view>

namespace vidrella::run {

class TitleCheck {
 public:
  virtual ~TitleCheck() = default;
  // After a stop request the answer is false and nothing the check keeps has changed.
  virtual bool isDuplicate(std::string_view title, std::stop_token stop) = 0;
};

// The check used while duplicate checking is switched off: nothing is a duplicate.
class NoTitleCheck final : public TitleCheck {
 public:
  bool isDuplicate(std::string_view, std::stop_token) override { return false; }
};

}  // namespace vidrella::run
