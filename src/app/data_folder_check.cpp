/*
 * Finds out by trying whether the run folder can be used. A path that exists but is not a
 * directory is refused, the nested account folder is created, and then a small probe file is
 * written and removed in the run folder and in its data folder. The first step that fails gives
 * the returned line; an empty string means that all of them passed.
 */
#include "app/data_folder_check.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "common/file_util.h"
#include "common/run_paths.h"

namespace vidrella::app {
namespace {

// Whether a new file can be made in `folder`; the probe is removed again.
bool canWriteIn(const std::string& folder) {
  // Two programs starting at once must not remove each other's probe.
  auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  std::filesystem::path probe = files::toFsPath(folder) / (".vidrella-write-probe-" + std::to_string(tick));
  bool written = false;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    // The flush hands the bytes to the system here, so a full disk counts as a failure instead of
    // passing unnoticed when the stream closes.
    written = static_cast<bool>(out << "probe") && static_cast<bool>(out.flush());
  }
  std::error_code ec;
  std::filesystem::remove(probe, ec);
  return written;
}

}  // namespace

std::string dataFolderProblem(const std::string& runDir) {
  std::error_code ec;
  auto status = std::filesystem::status(files::toFsPath(runDir), ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
    return "the data folder " + runDir + " is not a folder";
  if (!files::ensureDirectory(run_paths::accountFolder(runDir)))
    return "the data folder " + runDir + " cannot be created or written (" +
           run_paths::accountFolder(runDir) + ")";
  for (const std::string& folder : {runDir, run_paths::dataFolder(runDir)})
    if (!canWriteIn(folder)) return "the data folder " + runDir + " cannot be written (" + folder + ")";
  return {};
}

}  // namespace vidrella::app
