#pragma once
// Where the program keeps its files under the run folder <run> (the executable's folder, or
// --data-dir): settings, account files, browser profiles, covers, the practice platform and logs.

#include <string>
#include <string_view>

#include "common/file_util.h"

namespace vidrella::run_paths {

inline std::string dataFolder(std::string_view run) {
  return files::joinPath(run, "data");
}
inline std::string settingsFile(std::string_view run) {
  return files::joinPath(dataFolder(run), "setsoft.ini");
}
inline std::string accountFolder(std::string_view run) {
  return files::joinPath(dataFolder(run), "list");
}
inline std::string profilesFolder(std::string_view run) {
  return files::joinPath(run, "huancun");
}
// The browser profile of an account: <run>/huancun/tavro<id>, the id's digits right after "tavro".
inline std::string profileFolder(std::string_view run, std::string_view cacheId) {
  return files::joinPath(profilesFolder(run), "tavro" + std::string(cacheId));
}
inline std::string coverFolder(std::string_view run) {
  return files::joinPath(run, "img");
}
inline std::string practiceFolder(std::string_view run) {
  return files::joinPath(run, "practice");
}
inline std::string logsFolder(std::string_view run) {
  return files::joinPath(run, "logs");
}

}  // namespace vidrella::run_paths
