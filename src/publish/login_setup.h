#pragma once
// Opens an account's browser on its own profile at the platform's add-video page, waits for the page,
// and reads the account's nickname. The operator logs an account in once in the window it opens; a
// run opens the account's browser the same way when the turn has none yet.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "browser/browser_driver.h"
#include "browser/profile_lock.h"
#include "common/clock.h"
#include "publish/platform_address.h"
#include "publish/platform_profile.h"

namespace vidrella::publish {

inline constexpr std::string_view kLoadingStatus = "上传载入中=";
inline constexpr std::string_view kLoadedStatus = "载入成功";
// Why a launch was given up: the profile stayed locked by a process that is not a browser of ours.
inline constexpr std::string_view kProfileInUseElsewhere = browser::kProfileInUseElsewhere;
// How long a launch waits for a profile held by another program when no give-up limit bounds it.
inline constexpr std::chrono::seconds kProfileReleaseBound{120};

// How often a browser opened for a person's login is looked at for the login.
inline constexpr std::chrono::milliseconds kLoginLookPause{2000};

struct ScreenSize {
  int width = 1920;
  int height = 1080;
};

// The screen's width, a comma and its height minus 42 ("1920,1038").
std::string browserWindowSize(ScreenSize screen);

struct LoginSetupParts {
  browser::BrowserDriver& driver;
  Clock& clock;
  std::string runDir;
  PlatformAddress platform;
  ScreenSize screen;
  // Tells the operator something (once per setup), e.g. a profile no browser of ours can release.
  std::function<void(std::string_view)> tell;
  PlatformProfile profile = {};
};

// What the setup left open.
struct OpenedBrowser {
  int browserId = 0;  // 0: no browser was started
  int page = 0;       // the browser's first page
  std::string nickname;
  std::string failure;  // why no browser was started
  // The page did not finish loading within the driver's load timeout.
  bool loadTimedOut = false;
  browser::ProxySetting proxy;  // what the browser goes out through (no server: direct)
  // The account's file is there but cannot be read (`failure` names it): no browser is started for an
  // account whose proxy is unknown.
  bool accountFileUnreadable = false;
};

// Writes a nickname into the account's list row.
using NicknameWriter = std::function<void(std::string_view nickname)>;

// Writes a nickname read from the platform into the account's row and, when it exists, into its file
// (never creating one: a file holding only a nickname would be an account without an id or folder).
void rememberNickname(const std::string& runDir, const std::string& cacheId, const std::string& nickname,
                      const NicknameWriter& writeRow);

class LoginSetup {
 public:
  explicit LoginSetup(LoginSetupParts parts) : parts_(std::move(parts)) {}

  // The account's browser (an empty cache id means "100"), with the nickname written into its row and
  // into its account file when the page shows one. The account file is only updated, never created.
  // When other accounts' turns run alongside (`alongsideOthers`), only browsers on this account's own
  // profile are closed to free it; otherwise every browser of ours is. A profile that another program
  // (the operator's own Chrome, say) still holds after `releaseBound` fails with kProfileInUseElsewhere.
  OpenedBrowser openAccountBrowser(std::string cacheId, const NicknameWriter& writeRow, std::stop_token stop,
                                   bool alongsideOthers = false,
                                   std::chrono::seconds releaseBound = kProfileReleaseBound);

  // The same for the operator's own login: the browser opens on this machine even when account
  // browsers run on a Grid (the login it holds is then carried over to them). An account file that
  // cannot be read is also told to the operator.
  OpenedBrowser openForLogin(std::string cacheId, const NicknameWriter& writeRow, std::stop_token stop,
                             bool alongsideOthers = false);

  // After the setup opened the account's browser logged out: its newest page is looked at every
  // `every` while a person logs in there, and once it is the platform's add-video page showing a
  // nickname, that nickname is written as the setup writes it and given. "" when the browser closed (or
  // its pages did) or `stop` came first.
  std::string awaitLogin(const std::string& cacheId, const OpenedBrowser& opened,
                         const NicknameWriter& writeRow, std::stop_token stop,
                         std::chrono::milliseconds every = kLoginLookPause);

  std::string profileFolder(std::string_view cacheId) const;
  // The proxy the account's browser is opened with, as the account's file names it now; no server when
  // it goes direct (or its file names no proxy that can be used).
  browser::ProxySetting accountProxy(const std::string& cacheId) const;

 private:
  OpenedBrowser open(std::string cacheId, const NicknameWriter& writeRow, std::stop_token stop,
                     bool alongsideOthers, std::chrono::seconds releaseBound, bool onThisMachine);
  bool proxyOf(const std::string& cacheId, browser::ProxySetting& proxy, OpenedBrowser& opened) const;
  bool releaseProfile(const std::string& profile, bool alongsideOthers, std::chrono::seconds bound,
                      std::stop_token stop, std::string& failure);
  // false when the page did not finish loading in time; `markerSeen` tells whether it showed the marker.
  bool waitForPage(int page, std::stop_token stop, bool* markerSeen = nullptr);

  LoginSetupParts parts_;
};

}  // namespace vidrella::publish
