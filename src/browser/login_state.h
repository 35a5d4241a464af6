#pragma once
// An account's login on the platform, kept beside its profile for browsers that do not run on the profile
// (Grid sessions on other machines): the cookies of the platform's domains in an owner-only file of the
// profile folder. The file is set into each such browser before its first page and saved back, with what
// the platform changed, when the browser closes. Its contents are never printed.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/cdp_connection.h"

namespace vidrella::browser {

inline constexpr std::string_view kLoginStateFileName = "grid-login.json";

class LoginState {
 public:
  // `platformHosts`: the hosts whose cookies belong to the login (their parent domains' cookies too).
  explicit LoginState(std::vector<std::string> platformHosts) : hosts_(std::move(platformHosts)) {}

  static std::string fileOf(const std::string& profileFolder);
  // true when the browser of the profile on this machine holds a login newer than the kept one (or no
  // login is kept yet while the profile has cookies).
  static bool profileIsNewer(const std::string& profileFolder);

  // Sets the kept cookies into the browser; true when there were none or all were taken.
  bool restore(CdpSession& browser, const std::string& profileFolder, std::chrono::milliseconds timeout,
               std::stop_token stop) const;
  // Reads the browser's cookies of the platform and keeps them; false when the browser did not answer or
  // the file could not be written (the old file then stays as it was).
  bool save(CdpSession& browser, const std::string& profileFolder, std::chrono::milliseconds timeout,
            std::stop_token stop) const;

  // The cookies (as the protocol gives them) that belong to the platform, in the form Storage.setCookies
  // takes.
  nlohmann::json platformCookies(const nlohmann::json& cookies) const;

 private:
  bool belongsToPlatform(std::string_view cookieDomain) const;

  std::vector<std::string> hosts_;
};

}  // namespace vidrella::browser
