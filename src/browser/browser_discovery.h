#pragma once
// Finding an installed Chromium-family browser (Google Chrome, Chromium, Microsoft Edge).

#include <string>
#include <string_view>
#include <vector>

namespace vidrella::browser {

struct BrowserSearch {
  std::vector<std::string> names;      // executable names looked up in each folder of `pathVariable`
  std::string pathVariable;            // folders separated by ':' (';' on Windows)
  std::vector<std::string> locations;  // full paths tried after the names

  // Chrome first, then Chromium, then Edge, in this system's usual places and on its PATH.
  static BrowserSearch forThisSystem();
};

// The first executable the search finds; "" when there is none.
std::string findInstalledBrowser(const BrowserSearch& search);

// true when `path` names an existing regular file this program may execute.
bool isExecutableFile(std::string_view path);

}  // namespace vidrella::browser
