#pragma once
// Answers a page's proxy challenges with the account's credentials over the DevTools Fetch domain, so
// the password never goes on the browser's command line. Each request is answered once: a second
// challenge for it means the proxy refused the credentials, and from then on every challenge of the page
// is cancelled (never a loop of challenges). Challenges of the site itself are left to the browser.

#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/cdp_connection.h"
#include "browser/cdp_page.h"

namespace vidrella::browser {

class ProxyAuthenticator {
 public:
  ProxyAuthenticator(std::string user, std::string password)
      : user_(std::move(user)), password_(std::move(password)) {}

  // What Fetch.enable is given on each page session.
  static nlohmann::json enableParams();
  // Handles a Fetch event of the page's session (on the connection's reading thread, without waiting);
  // false for any other event.
  bool onEvent(CdpSession& session, CdpPage& page, const std::string& method, const nlohmann::json& params);

 private:
  nlohmann::json answerTo(const std::string& requestId, const nlohmann::json& challenge, CdpPage& page);

  const std::string user_;
  const std::string password_;
  std::mutex mutex_;
  std::set<std::string> answered_;  // requests whose challenge got the credentials
  bool refused_ = false;
};

}  // namespace vidrella::browser
