#pragma once
// Lists of times of the day as the operator writes them ("09:00 12:30 18:00"): the publishing plan's
// settings and an account's own times read them the same way.

#include <string>
#include <string_view>
#include <vector>

namespace vidrella {

// Times of the day, or why they could not be read.
struct TimesOfDay {
  std::vector<int> minutes;  // after midnight, ascending, each once
  std::string error;         // "" when the text was read
};

// Times separated by blanks or commas (also the wide "，"), each H:MM or HH:MM from 00:00 to 23:59; an
// empty text holds none.
TimesOfDay parseTimesOfDay(std::string_view text);

// Why the list of times `text` of the field `field` is refused ("field：why"); "" when it is read.
std::string timesProblem(std::string_view field, std::string_view text);

}  // namespace vidrella
