#pragma once
// The practice platform's page files (HTML, CSS, JavaScript, the sample cover), built into the program.

#include <optional>
#include <string_view>

namespace vidrella::practice {

// The bytes of the page file `name` (a file name of src/practice/pages), or nullopt.
std::optional<std::string_view> pageAsset(std::string_view name);

}  // namespace vidrella::practice
