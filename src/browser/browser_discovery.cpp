/*
 * Builds a list of likely browser places for the platform and walks it until a file passes the
 * executable test. forThisSystem only collects candidates and does not check that they exist;
 * findInstalledBrowser does the checking through isExecutableFile. Order decides the result: names
 * on the PATH come before fixed locations, and earlier entries win within each list.
 */
#include "browser/browser_discovery.h"

#include <cstdlib>
#include <filesystem>

#include "common/file_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vidrella::browser {
namespace {

// An unset variable reads as empty, since building a std::string from a null pointer is undefined.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

#ifdef _WIN32
constexpr char kPathSeparator = ';';

// The App Paths entry the installers of Chrome and Edge write.
std::string registeredAppPath(HKEY root, const wchar_t* exe) {
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  wchar_t buffer[MAX_PATH * 2];
  DWORD size = sizeof buffer;
  // The null value name reads the key's default value. Size goes in as bytes, not characters; a
  // value too long for the buffer fails the call and counts as not registered.
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return "";
  return files::fromFsPath(std::filesystem::path(buffer));
}
#else
constexpr char kPathSeparator = ':';
#endif

}  // namespace

BrowserSearch BrowserSearch::forThisSystem() {
  BrowserSearch search;
  search.pathVariable = environment("PATH");
#ifdef _WIN32
  search.names = {"chrome.exe", "msedge.exe"};
  // Per-user registrations go in ahead of machine-wide ones, so they are tried first.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (const wchar_t* exe : {L"chrome.exe", L"msedge.exe"}) {
      std::string found = registeredAppPath(root, exe);
      if (!found.empty()) search.locations.push_back(found);
    }
  }
  for (const char* base : {"LOCALAPPDATA", "PROGRAMFILES", "PROGRAMFILES(X86)"}) {
    std::string folder = environment(base);
    // Joining onto an empty folder would not give a full path.
    if (folder.empty()) continue;
    search.locations.push_back(files::joinPath(folder, "Google\\Chrome\\Application\\chrome.exe"));
    search.locations.push_back(files::joinPath(folder, "Microsoft\\Edge\\Application\\msedge.exe"));
  }
#else
  search.names = {"google-chrome",    "google-chrome-stable", "chromium",
                  "chromium-browser", "microsoft-edge",       "microsoft-edge-stable"};
  search.locations = {"/opt/google/chrome/chrome",
                      "/usr/bin/google-chrome",
                      "/usr/bin/chromium",
                      "/usr/bin/chromium-browser",
                      "/snap/bin/chromium",
                      "/usr/local/bin/chromium",
                      "/opt/microsoft/msedge/msedge",
                      "/usr/bin/microsoft-edge",
                      "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                      "/Applications/Chromium.app/Contents/MacOS/Chromium",
                      "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge"};
#endif
  return search;
}

bool isExecutableFile(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::path file = files::toFsPath(path);
  // The error_code overload reports failure as false instead of throwing. Directories must be
  // ruled out here because they can carry execute permission too.
  if (!std::filesystem::is_regular_file(file, ec)) return false;
#ifdef _WIN32
  return true;
#else
  return ::access(file.c_str(), X_OK) == 0;
#endif
}

std::string findInstalledBrowser(const BrowserSearch& search) {
  std::vector<std::string> folders;
  std::string_view rest = search.pathVariable;
  while (!rest.empty()) {
    std::size_t end = rest.find(kPathSeparator);
    // Without a separator, end is npos and substr takes all that remains. "/a::/b" gives "/a" and
    // "/b"; the empty entry is dropped, not taken as the current directory.
    std::string_view folder = rest.substr(0, end);
    if (!folder.empty()) folders.emplace_back(folder);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  // Names form the outer loop, so browser preference beats PATH order: with chromium in /a,
  // google-chrome in /b and the path "/a:/b", the result is /b/google-chrome.
  for (const auto& name : search.names) {
    for (const auto& folder : folders) {
      std::string candidate = files::joinPath(folder, name);
      if (isExecutableFile(candidate)) return candidate;
    }
  }
  for (const auto& location : search.locations) {
    if (isExecutableFile(location)) return location;
  }
  return "";
}

}  // namespace vidrella::browser
