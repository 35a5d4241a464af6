#pragma once
// A real temporary folder for a test, removed with everything in it when the test ends.

#include <filesystem>
#include <string>
#include <string_view>

namespace vidrella::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `relative` under the folder, as UTF-8 text.
  std::string file(std::string_view relative) const;
  // The part of `path` below the folder, with "/" between names on every platform ("" stays "").
  std::string relative(std::string_view path) const;
  // Writes bytes to `relative`, creating the folders above it; gives the full path.
  std::string write(std::string_view relative, std::string_view bytes) const;
  std::string read(std::string_view relative) const;
  bool exists(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace vidrella::testing
