#pragma once
// Small file-system helpers shared by every layer. Paths are UTF-8 text.

#include <optional>
#include <string>
#include <string_view>

namespace vidrella::files {

// Creates the folder and every missing folder above it; true when the path is a folder afterwards.
// A path shorter than three characters creates nothing.
bool ensureDirectory(std::string_view path);

// True when the path names an existing folder.
bool isDirectory(std::string_view path);

// Replaces the file with `bytes` atomically: a temporary file beside it is written, flushed and renamed
// over the target, so readers see the old or the new content, never a half-written file. On failure the
// old file is untouched and false is returned.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

// The whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Joins a folder and a name with the platform's separator (no separator doubled).
std::string joinPath(std::string_view folder, std::string_view name);

}  // namespace vidrella::files

#include <filesystem>

namespace vidrella::files {
// A std::filesystem path from UTF-8 text, on every platform.
std::filesystem::path toFsPath(std::string_view utf8);
// UTF-8 text of a std::filesystem path.
std::string fromFsPath(const std::filesystem::path& path);
}  // namespace vidrella::files
