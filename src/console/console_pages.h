#pragma once
// The console's page files (src/console/pages), built into the program.

#include <optional>
#include <string_view>

namespace vidrella::console {

// The bytes of the page file `name`, or nullopt.
std::optional<std::string_view> consolePage(std::string_view name);

}  // namespace vidrella::console
