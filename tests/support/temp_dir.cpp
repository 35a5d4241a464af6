/*
 * Keeps one uniquely named folder under the system's temporary directory for the life of the
 * object, and turns relative names into full paths there for writing, reading and checking files.
 */
#include "temp_dir.h"

#include <atomic>
#include <fstream>
#include <random>

#include "common/file_util.h"

namespace vidrella::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  // The random number tells test processes apart; the counter tells folders of one process apart,
  // even if the random source repeats itself.
  fs::path base = fs::temp_directory_path() /
                  ("vidrella-test-" + std::to_string(rd()) + "-" + std::to_string(counter.fetch_add(1)));
  fs::create_directories(base);
  path_ = files::fromFsPath(base);
}

TempDir::~TempDir() {
  std::error_code ec;
  // With the error code overload a failed removal is ignored instead of throwing out of the
  // destructor.
  fs::remove_all(files::toFsPath(path_), ec);
}

std::string TempDir::file(std::string_view relative) const {
  // "a/b" names the same file on every platform; on Windows it is written "a\\b".
  return files::joinPath(path_, files::fromFsPath(files::toFsPath(relative).make_preferred()));
}

std::string TempDir::relative(std::string_view path) const {
  // The folder is cut off by length alone, without comparing, so a longer `path` has to lie under
  // it.
  if (path.size() <= path_.size()) return std::string(path);
  std::u8string generic = files::toFsPath(path.substr(path_.size() + 1)).generic_u8string();
  return std::string(generic.begin(), generic.end());
}

std::string TempDir::write(std::string_view relative, std::string_view bytes) const {
  std::string full = file(relative);
  fs::create_directories(files::toFsPath(full).parent_path());
  std::ofstream out(files::toFsPath(full), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::string TempDir::read(std::string_view relative) const {
  // An unreadable file also gives "", so use exists to tell a missing file from an empty one.
  return files::readFile(file(relative)).value_or("");
}

bool TempDir::exists(std::string_view relative) const {
  std::error_code ec;
  return fs::exists(files::toFsPath(file(relative)), ec);
}

}  // namespace vidrella::testing
