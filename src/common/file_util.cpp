#include "common/file_util.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <fstream>
#include <system_error>

#include "common/text.h"

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vidrella::files {
namespace fs = std::filesystem;

fs::path toFsPath(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromFsPath(const fs::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

bool isDirectory(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_directory(toFsPath(path), ec);
}

bool ensureDirectory(std::string_view path) {
  // Fewer than three characters (not bytes: "目录" is two) is a drive or less: nothing is created.
  if (text::charCount(path) < 3) return false;
  std::error_code ec;
  fs::create_directories(toFsPath(path), ec);
  return isDirectory(path);
}

namespace {

std::string temporaryNameBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  int pid = _getpid();
#else
  int pid = static_cast<int>(getpid());
#endif
  return path + ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1));
}

bool writeAndFlush(const std::string& tempPath, std::string_view bytes) {
#ifdef _WIN32
  std::ofstream out(toFsPath(tempPath), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return static_cast<bool>(out);
#else
  int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
#endif
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
  std::string tempPath = temporaryNameBeside(path);
  std::error_code ec;
  if (!writeAndFlush(tempPath, bytes)) {
    fs::remove(toFsPath(tempPath), ec);
    return false;
  }
#ifndef _WIN32
  // Keep the permissions of the file being replaced (a secret stays readable by its owner only).
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) ::chmod(tempPath.c_str(), old.st_mode & 07777);
#endif
  fs::rename(toFsPath(tempPath), toFsPath(path), ec);
  if (ec) {
    fs::remove(toFsPath(tempPath), ec);
    return false;
  }
  return true;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(toFsPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  try {  // reading a folder throws from the stream buffer
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string joinPath(std::string_view folder, std::string_view name) {
#ifdef _WIN32
  constexpr char kSeparator = '\\';
  auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
#else
  constexpr char kSeparator = '/';
  auto isSeparator = [](char c) { return c == '/'; };
#endif
  std::string out(folder);
  if (!out.empty() && !isSeparator(out.back())) out.push_back(kSeparator);
  std::size_t skip = 0;
  while (skip < name.size() && isSeparator(name[skip])) ++skip;
  out.append(name.substr(skip));
  return out;
}

}  // namespace vidrella::files
