#include "browser/remote_login.h"

namespace vidrella::browser {

void RemoteLogin::keepLocalLogin(const CdpBrowser::Setup& like, std::stop_token stop) const {
  if (like.userDataDir.empty() || like.executable.empty() || !LoginState::profileIsNewer(like.userDataDir))
    return;
  CdpBrowser::Setup setup = like;
  setup.id = 0;
  setup.onPage = nullptr;
  setup.arguments = arguments_.forLoginCopy(setup.userDataDir);
  std::string error;
  if (auto local = CdpBrowser::launch(std::move(setup), stop, error)) {
    login_.save(*local->browserSession(), local->userDataDir(), timeout_, stop);
    local->close();
  }
}

void RemoteLogin::restore(CdpBrowser& browser, const std::string& profile, std::stop_token stop) const {
  if (!profile.empty()) login_.restore(*browser.browserSession(), profile, timeout_, stop);
}

void RemoteLogin::keepBeforeClose(CdpBrowser& browser) const {
  if (browser.host().remote() && browser.alive() && !browser.userDataDir().empty())
    login_.save(*browser.browserSession(), browser.userDataDir(), timeout_, {});
}

}  // namespace vidrella::browser
