#include "browser/proxy_auth.h"

#include "browser/browser_driver.h"

namespace vidrella::browser {

using nlohmann::json;

json ProxyAuthenticator::enableParams() {
  // Challenges arrive only for requests the patterns pause (and Chromium refuses an empty list). Only the
  // page's documents pause, each continued at once: once the proxy took the credentials, Chromium sends
  // them with every further request unasked, so images, scripts and uploads never wait.
  return {{"handleAuthRequests", true},
          {"patterns", json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}}})}};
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
