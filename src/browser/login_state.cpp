#include "browser/login_state.h"

#include <filesystem>

#include "common/file_util.h"
#include "common/text.h"

namespace vidrella::browser {

using nlohmann::json;

namespace {

constexpr std::uint64_t kMostStateBytes = 16 * 1024 * 1024;

// True for a proper subdomain only: "a.example.com" ends with the label "example.com",
// "badexample.com" does not. The strict size test keeps the index of the dot in range.
bool endsWithLabel(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && name.ends_with(suffix) &&
         name[name.size() - suffix.size() - 1] == '.';
}

std::optional<std::filesystem::file_time_type> modified(const std::filesystem::path& path) {
  std::error_code ec;
  auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

// The members of a cookie that Storage.setCookies takes back; the rest (size, session, ...) describe it.
json cookieParam(const json& cookie) {
  json param = json::object();
  for (const char* key : {"name", "value", "domain", "path", "secure", "httpOnly", "sameSite", "priority",
                          "sourceScheme", "sourcePort"})
    if (cookie.contains(key)) param[key] = cookie[key];
  // A cookie read back from the file has no session member, as it is not copied above. There the
  // missing expires (-1) marks a session cookie, so filtering twice changes nothing.
  bool session = memberOr(cookie, "session", false);
  double expires = memberOr(cookie, "expires", -1.0);
  if (!session && expires > 0) param["expires"] = expires;
  return param;
}

}  // namespace

std::string LoginState::fileOf(const std::string& profileFolder) {
  return files::joinPath(profileFolder, kLoginStateFileName);
}

bool LoginState::profileIsNewer(const std::string& profileFolder) {
  namespace fs = std::filesystem;
  fs::path profile = files::toFsPath(profileFolder);
  std::optional<fs::file_time_type> cookies;
  // Both places are looked at, and the later time counts when both files exist.
  for (const fs::path& file : {profile / "Default" / "Network" / "Cookies", profile / "Default" / "Cookies"})
    if (auto time = modified(file); time && (!cookies || *time > *cookies)) cookies = time;
  if (!cookies) return false;
  std::optional<fs::file_time_type> kept = modified(files::toFsPath(fileOf(profileFolder)));
  return !kept || *cookies > *kept;
}

bool LoginState::belongsToPlatform(std::string_view cookieDomain) const {
  std::string domain = text::asciiLower(cookieDomain);
  if (domain.starts_with('.')) domain.erase(0, 1);
  if (domain.empty()) return false;
  for (const std::string& configured : hosts_) {
    std::string host = text::asciiLower(configured);
    if (domain == host || endsWithLabel(host, domain) || endsWithLabel(domain, host)) return true;
  }
  return false;
}

json LoginState::platformCookies(const json& cookies) const {
  json kept = json::array();
  if (!cookies.is_array()) return kept;
  for (const json& cookie : cookies)
    if (cookie.is_object() && belongsToPlatform(memberOr(cookie, "domain", std::string())))
      kept.push_back(cookieParam(cookie));
  return kept;
}

bool LoginState::restore(CdpSession& browser, const std::string& profileFolder,
                         std::chrono::milliseconds timeout, std::stop_token stop) const {
  std::optional<std::string> text = files::readRegularFile(fileOf(profileFolder), kMostStateBytes);
  if (!text) return true;
  json stored = json::parse(*text, nullptr, false);
  json cookies = platformCookies(member(stored, "cookies"));
  if (cookies.empty()) return true;
  return browser.call("Storage.setCookies", {{"cookies", cookies}}, timeout, stop).ok();
}

bool LoginState::save(CdpSession& browser, const std::string& profileFolder,
                      std::chrono::milliseconds timeout, std::stop_token stop) const {
  CdpResult r = browser.call("Storage.getCookies", json::object(), timeout, stop);
  if (!r.ok()) return false;
  json stored = {{"cookies", platformCookies(member(r.value(), "cookies"))}};
  return files::writeOwnerOnlyFileAtomically(fileOf(profileFolder), stored.dump());
}

}  // namespace vidrella::browser
