#pragma once
// Small file-system helpers shared by every layer. Paths are UTF-8 text.

#include <cstdint>
#include <functional>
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
// The same for a secret: on POSIX systems the file is readable and writable by its owner only, from the
// moment the temporary file exists (on Windows the folder's access rules apply).
bool writeOwnerOnlyFileAtomically(const std::string& path, std::string_view bytes);

// The whole file as bytes; nullopt when it cannot be read. Only regular files are read (a FIFO or a
// device would block or never end).
std::optional<std::string> readFile(const std::string& path);

// Why a bounded read gave nothing.
enum class ReadProblem { None, Missing, NotRegular, TooLarge, Unreadable };

// The whole file as bytes when it is a regular file of at most `maxBytes` bytes; otherwise nullopt and
// the reason in `problem`. The file is never opened for reading when it is not a regular file.
std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes,
                                           ReadProblem* problem = nullptr);

// The same read for a file too large to hold at once: each piece of at most 64 KB goes to `take` as it
// is read. Gives ReadProblem::None when the whole file went through; TooLarge stops before the piece
// that would pass `maxBytes`.
ReadProblem readRegularFileInPieces(const std::string& path, std::uint64_t maxBytes,
                                    const std::function<void(std::string_view)>& take);

// The path a write of `path` should replace: the final target when `path` is a symbolic link (a
// relative link is resolved against the link's folder), otherwise `path` itself.
std::string writeTarget(const std::string& path);

// Removes the temporary files that writeFileAtomically leaves beside its targets in `folder` when their
// process was killed mid-write ("<name>.tmp-<pid>-<n>" of a process that no longer runs). Files of live
// processes are kept. Gives the number removed.
int removeStaleTemporaryFiles(const std::string& folder);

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
