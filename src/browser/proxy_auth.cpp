#include "browser/proxy_auth.h"

#include "browser/browser_driver.h"

namespace vidrella::browser {

using nlohmann::json;

json ProxyAuthenticator::enableParams() {
  // Chromium refuses handleAuthRequests without a pattern. This one matches no request, so no request
  // is ever paused (the page loads as fast as without authentication); challenges still arrive.
  return {{"handleAuthRequests", true},
          {"patterns", json::array({{{"urlPattern", "vidrella-pauses-no-request:*"}}})}};
}

bool ProxyAuthenticator::onEvent(CdpSession& session, CdpPage& page, const std::string& method,
                                 const json& params) {
  std::string requestId = memberOr(params, "requestId", std::string());
  if (method == "Fetch.requestPaused") {
    session.post("Fetch.continueRequest", {{"requestId", requestId}});
    return true;
  }
  if (method != "Fetch.authRequired") return false;
  session.post("Fetch.continueWithAuth",
               {{"requestId", requestId},
                {"authChallengeResponse", answerTo(requestId, member(params, "authChallenge"), page)}});
  return true;
}

json ProxyAuthenticator::answerTo(const std::string& requestId, const json& challenge, CdpPage& page) {
  if (memberOr(challenge, "source", std::string()) != "Proxy") return {{"response", "Default"}};
  std::lock_guard lock(mutex_);
  if (!refused_ && answered_.insert(requestId).second)
    return {{"response", "ProvideCredentials"}, {"username", user_}, {"password", password_}};
  refused_ = true;
  page.noteProxyRefusal(std::string(kProxyAuthFailed));
  return {{"response", "CancelAuth"}};
}

}  // namespace vidrella::browser
