// The in-use probe on Windows: a file is in use when it cannot be opened for writing with no sharing
// allowed. That is the case while any other handle holds it open (for writing or for reading, as a copy
// or a player still running does) and for a read-only file, which the run could not move or delete.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>

#include "common/file_util.h"
#include "platform/file_ops.h"

namespace vidrella::platform {

bool isOpenForWriting(std::string_view path) {
  if (!fileExists(path)) return false;
  std::filesystem::path file = files::toFsPath(path);
  // Checked by its attribute too: an account with backup rights may open a read-only file for writing.
  DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return true;
  HANDLE h =
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Gone between the two looks: a missing file is not in use.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  CloseHandle(h);
  return false;
}

namespace detail {
bool anyProcessHasOpenForWriting(std::string_view) {
  return false;
}
}  // namespace detail

}  // namespace vidrella::platform
