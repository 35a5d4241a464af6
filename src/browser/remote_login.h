#pragma once
// An account's login carried to a browser elsewhere (a Grid session) and back. The platform's cookies are
// kept beside the profile (LoginState): a login newer in the profile's own browser on this machine is
// read from it first, the kept one goes into the remote browser before its first page, and what the
// platform changed comes back when that browser closes.

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "browser/cdp_browser.h"
#include "browser/launch_arguments.h"
#include "browser/login_state.h"

namespace vidrella::browser {

class RemoteLogin {
 public:
  // `platformHosts`: the hosts whose cookies are the login. `arguments` must outlive this.
  RemoteLogin(std::vector<std::string> platformHosts, const LaunchArguments& arguments,
              std::chrono::milliseconds callTimeout)
      : login_(std::move(platformHosts)), arguments_(arguments), timeout_(callTimeout) {}

  // Before a remote browser starts for the profile of `like`: when the profile's browser on this machine
  // holds a newer login, keeps that one (a short headless start on the profile with `like`'s browser).
  // Nothing without a profile or a browser of this machine.
  void keepLocalLogin(const CdpBrowser::Setup& like, std::stop_token stop) const;
  // Sets the login kept for `profile` into a remote browser before its first address.
  void restore(CdpBrowser& browser, const std::string& profile, std::stop_token stop) const;
  // Keeps the login of a remote browser that is about to close; nothing for one on this machine, one
  // without a profile or one that is gone.
  void keepBeforeClose(CdpBrowser& browser) const;

 private:
  LoginState login_;
  const LaunchArguments& arguments_;
  std::chrono::milliseconds timeout_;
};

}  // namespace vidrella::browser
