#pragma once
// The fuzz targets that read files write each input to one file of their own in the temporary folder.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vidrella::fuzz {

// A file path in $TMPDIR (or /tmp) unique to this process, named `name`.
inline const std::string& inputPath(std::string_view name) {
  static const std::string path = [&] {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path folder =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("vidrella-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return (folder / std::string(name)).string();
  }();
  return path;
}

// Writes the bytes to the file `name` (plainly: an atomic write's flush to disk would dominate a run).
inline const std::string& writeBytes(std::string_view name, std::string_view bytes) {
  const std::string& path = inputPath(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

inline const std::string& writeInput(std::string_view name, const std::uint8_t* data, std::size_t size) {
  return writeBytes(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace vidrella::fuzz
