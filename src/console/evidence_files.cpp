#include "console/evidence_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/file_util.h"

namespace vidrella::console {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMostEvidenceBytes = 64ull * 1024 * 1024;

// One name of a folder: no separator, no drive, nothing that climbs or stays.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// `path` is what its parent holds under its name, itself no symbolic link, of the given kind.
bool isPlain(const fs::path& path, fs::file_type kind) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == kind && !error;
}

// The evidence folder's own folder `name`, when it is one and the evidence folder is a folder.
std::optional<fs::path> folderOf(const std::string& evidenceFolder, std::string_view name) {
  if (!isPlainName(name)) return std::nullopt;
  const fs::path root = files::toFsPath(evidenceFolder);
  std::error_code error;
  if (!fs::is_directory(root, error)) return std::nullopt;
  fs::path folder = root / files::toFsPath(name);
  if (!isPlain(folder, fs::file_type::directory)) return std::nullopt;
  return folder;
}

std::string contentTypeOf(std::string_view name) {
  const auto endsWith = [&](std::string_view end) { return name.ends_with(end); };
  if (endsWith(".png")) return "image/png";
  if (endsWith(".jpg") || endsWith(".jpeg")) return "image/jpeg";
  // A page as the platform sent it is shown as text: it never runs under the console's address.
  if (endsWith(".txt") || endsWith(".html") || endsWith(".json")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace

std::optional<EvidenceFile> readEvidenceFile(const std::string& evidenceFolder, std::string_view relative) {
  const std::size_t slash = relative.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view name = relative.substr(slash + 1);
  const std::optional<fs::path> folder = folderOf(evidenceFolder, relative.substr(0, slash));
  if (!folder || !isPlainName(name)) return std::nullopt;
  const fs::path file = *folder / files::toFsPath(name);
  if (!isPlain(file, fs::file_type::regular)) return std::nullopt;
  std::optional<std::string> bytes = files::readRegularFile(files::fromFsPath(file), kMostEvidenceBytes);
  if (!bytes) return std::nullopt;
  return EvidenceFile{std::move(*bytes), contentTypeOf(name)};
}

std::optional<std::vector<std::string>> evidenceFolderFiles(const std::string& evidenceFolder,
                                                            std::string_view name) {
  const std::optional<fs::path> folder = folderOf(evidenceFolder, name);
  if (!folder) return std::nullopt;
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(*folder, error))
    if (isPlain(entry.path(), fs::file_type::regular))
      names.push_back(files::fromFsPath(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vidrella::console
