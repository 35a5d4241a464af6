// Whether a video can be handed to the platform at all: its size and whether this program may read it.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/file_util.h"
#include "platform/file_ops.h"

namespace vidrella::platform {
namespace fs = std::filesystem;

std::optional<std::uintmax_t> fileSize(std::string_view path) {
  if (!fileExists(path)) return std::nullopt;
  std::error_code ec;
  std::uintmax_t size = fs::file_size(files::toFsPath(path), ec);
  if (ec) return std::nullopt;
  return size;
}

bool isReadable(std::string_view path) {
  if (!fileExists(path)) return false;
  std::ifstream in(files::toFsPath(path), std::ios::binary);
  return in.is_open();
}

}  // namespace vidrella::platform
