/*
 * Asks the operating system for its available memory, by a system call on Windows and by reading
 * /proc/meminfo elsewhere.
 */
#include "common/system_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#include <string>
#endif

namespace vidrella {

#ifdef _WIN32

std::optional<std::int64_t> availableMemoryBytes() {
  MEMORYSTATUSEX status{};
  // The call fails unless dwLength holds the structure's size.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return static_cast<std::int64_t>(status.ullAvailPhys);
}

#else

std::optional<std::int64_t> availableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::int64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    // The file counts in units of 1024 bytes: 2048 gives 2097152.
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return std::nullopt;
}

#endif

}  // namespace vidrella
