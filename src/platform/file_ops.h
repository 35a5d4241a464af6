#pragma once
// The file operations of the run's material handling: listing a material folder, telling whether a file
// is still being written, and moving, copying, renaming and deleting files without ever overwriting one.
// Paths are UTF-8 text. Every operation gives a plain result; none throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidrella::platform {

// The separator this platform writes between a folder and a name.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for a separator of this platform ("\" and "/" on Windows, "/" elsewhere).
bool isPathSeparator(char c);

// The folder text with one separator at its end (the text as typed otherwise).
std::string withTrailingSeparator(std::string_view folder);

// The part after the last separator.
std::string_view fileNamePart(std::string_view path);

// True when `path` is text (valid UTF-8), which is how every other program, the browser among them, must
// be given a path. A Linux file name is bytes and need not be text in any encoding; such a name cannot
// be passed on without changing it.
bool isPathText(std::string_view path);

// The path as it can be shown: each byte that is not part of valid UTF-8 written as "\xNN".
std::string shownPath(std::string_view path);

// True when `name` matches the wildcard `pattern` ("*" any run of characters, "?" one character), ASCII
// letters compared without regard to case.
bool matchesPattern(std::string_view name, std::string_view pattern);

// The files (not folders) of `folder` whose names match one of `patterns` ("*.mp4"; several separated by
// "|", listed one pattern after the other), as the folder text with a separator followed by the name.
// Each folder's files come sorted by name without regard to case; with `withSubfolders`, each subfolder
// (in the same order) follows with its whole tree before the next one. A folder that cannot be read
// adds nothing; an empty folder text lists nothing. A linked folder that leads back to one of its own
// parents is not entered again.
std::vector<std::string> listFiles(std::string_view folder, std::string_view patterns, bool withSubfolders);

// True when a regular file (or a link to one) exists at `path`.
bool fileExists(std::string_view path);

// The size in bytes of the regular file at `path`; nullopt when there is none or it cannot be had.
std::optional<std::uintmax_t> fileSize(std::string_view path);

// True when this program may open the regular file at `path` for reading.
bool isReadable(std::string_view path);

// True when another program (or this one) still holds the file open for writing, as a copy or a
// download that is still running does. On Windows, where a file is in use when it cannot be opened for
// writing with no sharing allowed, any other open handle and a read-only file count too. A missing file
// is not in use.
bool isOpenForWriting(std::string_view path);

// Renames a file within its file system. Never replaces an existing file and never creates a folder.
bool renameFile(std::string_view from, std::string_view to);

// Moves a file, across file systems too (there by copying and then deleting the source). Never replaces
// an existing file and never creates a folder; whenever anything fails the source stays where it was.
bool moveFile(std::string_view from, std::string_view to);

// Copies a file; fails, changing nothing, when the target already exists.
bool copyFile(std::string_view from, std::string_view to);

// Deletes a file (never a folder).
bool deleteFile(std::string_view path);

// True for a path a file may be renamed to: on Windows a drive letter, a colon and a separator, and a
// file name without any of ? / \ < > * | : "; elsewhere an absolute path whose file name is not empty.
bool isValidTargetPath(std::string_view path);

namespace detail {
// The in-use test by looking at every process's open files that this user may see (Linux /proc); used
// where the file system or the file's owner does not allow a lease. False where /proc is missing.
bool anyProcessHasOpenForWriting(std::string_view path);
}  // namespace detail

}  // namespace vidrella::platform
