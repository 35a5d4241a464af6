#pragma once
// What the material picker asks before it hands out a video: does this title already occur often
// enough elsewhere to count as duplicate content?

#include <string_view>

namespace vidrella::run {

class TitleCheck {
 public:
  virtual ~TitleCheck() = default;
  virtual bool isDuplicate(std::string_view title) = 0;
};

// The check used while duplicate checking is switched off: nothing is a duplicate.
class NoTitleCheck final : public TitleCheck {
 public:
  bool isDuplicate(std::string_view) override { return false; }
};

}  // namespace vidrella::run
