#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "common/file_util.h"
#include "platform/file_moves_native.h"

namespace vidrella::platform::detail {

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail; without
// MOVEFILE_COPY_ALLOWED a move to another volume fails with ERROR_NOT_SAME_DEVICE.
bool renameNoReplace(std::string_view from, std::string_view to, bool& otherDevice) {
  otherDevice = false;
  if (MoveFileExW(files::toFsPath(from).c_str(), files::toFsPath(to).c_str(), 0)) return true;
  otherDevice = GetLastError() == ERROR_NOT_SAME_DEVICE;
  return false;
}

bool copyToNewFile(std::string_view from, std::string_view to) {
  return CopyFileW(files::toFsPath(from).c_str(), files::toFsPath(to).c_str(), TRUE) != 0;
}

bool removeFile(std::string_view path) {
  return DeleteFileW(files::toFsPath(path).c_str()) != 0;
}

}  // namespace vidrella::platform::detail
