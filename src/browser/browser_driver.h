#pragma once
// The browser as the rest of the program sees it: launch a browser on a profile, find its pages, and
// read and drive them by CSS selector. Each operation gives a DriverResult: the plain value (true/1 =
// done, 0/false/"" = failed or nothing found) with, on failure, its kind and the browser's words; no
// operation throws. Every call is bounded by a timeout and returns early, with its
// failure value, once `stop` is requested.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "browser/driver_result.h"

namespace vidrella::browser {

// The version the module reports for getModuleInfo(…, "version"); the start-up check compares it.
inline constexpr std::string_view kModuleVersion = "6.4.69";

// Every file input of a page, in document order.
inline constexpr std::string_view kFileInputs = "input[type=file]";

// The proxy a browser goes out through. The address goes on the command line; the credentials never do:
// they answer the proxy's challenge over DevTools.
struct ProxySetting {
  std::string server;  // Chromium's --proxy-server value, "http://host:port"; empty: direct
  std::string user, password;
  // Loopback addresses too (Chromium sends them directly unless told otherwise): the practice platform.
  bool includeLoopback = false;
  bool operator==(const ProxySetting&) const = default;
};

// Why an account's page could not go through its proxy: it refused the credentials (given once, never
// again for that page).
inline constexpr std::string_view kProxyAuthFailed = "代理认证失败";

struct LaunchOptions {
  std::string userDataDir;     // the profile folder; relative paths are taken from the work directory
  std::string windowSize;      // "width,height", e.g. "1920,1038"; empty leaves the browser's default
  std::string windowPosition;  // "x,y", e.g. "1,1"; empty leaves the browser's default
  // On this machine even when account browsers run elsewhere (the operator's own login window).
  bool onThisMachine = false;
  ProxySetting proxy;
};

// A page's live picture: JPEG frames of what the page shows (Page.startScreencast), each with the size
// of the page's viewport in CSS pixels it was taken of, so a point of the picture maps onto the page.
struct ScreencastOptions {
  int maxWidth = 1280;  // frames are scaled down to fit these (pixels of the picture)
  int maxHeight = 1280;
  int quality = 60;  // JPEG quality, 0..100
};
struct ScreencastFrame {
  std::string jpeg;                              // the picture's bytes
  int width = 0, height = 0;                     // the picture's size in pixels
  double viewportWidth = 0, viewportHeight = 0;  // the page's viewport the picture shows, CSS pixels
  double offsetTop = 0;                          // CSS pixels above the viewport the picture leaves out
};
// Called on a thread of the driver, one frame at a time; the driver acknowledges each frame itself.
using FrameHandler = std::function<void(const ScreencastFrame&)>;

// A pointer event relayed to a page, at a point of its viewport in CSS pixels. A mouse press, moves and a
// release are a drag; `touch` sends them as a finger's touch start, move and end (a phone's drag).
enum class PointerAction { Press, Move, Release, Wheel };
struct PointerInput {
  PointerAction action = PointerAction::Move;
  double x = 0, y = 0;
  double deltaX = 0, deltaY = 0;  // Wheel only: the scroll, CSS pixels
  bool touch = false;
};

// How typeText enters text. The publishing steps pass {1, 3, 3, 1} for the title and {1, 0, 0, 1}
// for the description.
struct TypeOptions {
  int matchNumber = 1;  // which match of the selector, counted from 1 in document order
  int minDelayMs = 0;   // pause before each character, drawn between min and max; 0 and 0 insert the
  int maxDelayMs = 0;   // whole text at once
  int focusFirst = 1;   // 1: focus the element (caret at the end) first; 0: type where the focus is
};

// Told about every new page of every browser (the launched one's first page, and pages the page opens
// itself): the page handle and the browser id. Called on a thread of the driver, one call at a time.
using PageCreatedHandler = std::function<void(int page, int browserId)>;

class BrowserDriver {
 public:
  virtual ~BrowserDriver() = default;

  // Chooses the browser executable: "" finds an installed Chrome, Chromium or Edge; otherwise the path
  // must name an executable file. Registers the page-created handler. true = ready to launch; after
  // false no browser is chosen and launches fail until a later call chooses one.
  virtual DriverResult<bool> initBrowser(std::string_view browserPath, PageCreatedHandler onPageCreated) = 0;
  // Starts a browser on `startUrl`; returns once its first page has been reported. Gives the browser
  // id (1, 2, ...), 0 when the browser could not be started.
  virtual DriverResult<int> launchBrowser(std::string_view startUrl, const LaunchOptions& options,
                                          std::stop_token stop = {}) = 0;
  // A browser of ours runs on the folder, or another live process holds the folder's profile lock.
  virtual bool isProfileInUse(std::string_view userDataDir) = 0;
  // Closes every browser this driver started.
  virtual DriverResult<bool> closeAllBrowsers() = 0;
  // Closes the browsers this driver started on the profile folder (the others stay).
  virtual DriverResult<bool> closeBrowsersOn(std::string_view userDataDir) = 0;
  // Handles of the open pages of all browsers, oldest first.
  virtual std::vector<int> listPages() = 0;
  // Handles of the open pages of one browser, oldest first.
  virtual std::vector<int> listPagesOf(int browserId) = 0;
  // Brings the page to the front of its browser window.
  virtual DriverResult<bool> selectPage(int page, std::stop_token stop = {}) = 0;
  // false when the page or its browser is gone (closed, crashed, killed).
  virtual bool isPageAlive(int page) = 0;
  // Starts loading `url` in the page; false when the navigation failed at once.
  virtual DriverResult<bool> navigate(int page, std::string_view url, std::stop_token stop = {}) = 0;
  // Waits until the page's document has loaded completely; false when it did not in time.
  virtual DriverResult<bool> waitPageLoaded(int page, std::stop_token stop = {}) = 0;
  virtual DriverResult<std::string> getPageUrl(int page, std::stop_token stop = {}) = 0;
  // The page's current document as HTML text (what scripts have built included).
  virtual DriverResult<std::string> getPageHtml(int page, std::stop_token stop = {}) = 0;
  // The HTTP status the page's current document was answered with (200, 404, 500, …); 0 when the browser
  // does not tell (a page not loaded over HTTP, an older browser).
  virtual DriverResult<int> getPageHttpStatus(int /*page*/, std::stop_token /*stop*/ = {}) { return 0; }
  virtual DriverResult<bool> reloadPage(int page, bool ignoreCache = false, std::stop_token stop = {}) = 0;
  // Closes the browser the page belongs to (with all its pages), also when that page itself is gone.
  virtual DriverResult<bool> closeBrowser(int page) = 0;
  // Shows a short text in a small overlay of our own in the page; each text replaces the last one.
  virtual DriverResult<bool> showStatusText(int page, std::string_view text, std::stop_token stop = {}) = 0;
  // The visible text of the `match`-th element matching `selector` (1 = first, document order); "" when
  // there is none or the selector is not valid.
  virtual DriverResult<std::string> getElementText(int page, std::string_view selector, int match = 1,
                                                   std::stop_token stop = {}) = 0;
  // Clicks the `match`-th element matching `selector` with real mouse events at its centre; an element
  // without a visible box gets its own click() instead.
  virtual DriverResult<bool> clickElement(int page, std::string_view selector, int match = 1,
                                          std::stop_token stop = {}) = 0;
  // Enters `text` into the element as text input (Chinese included).
  virtual DriverResult<bool> typeText(int page, std::string_view selector, std::string_view text,
                                      const TypeOptions& options = {}, std::stop_token stop = {}) = 0;
  // Sets the value of the first match (input, textarea, select, or the text of an editable element)
  // and fires its input and change events.
  virtual DriverResult<bool> setElementValue(int page, std::string_view selector, std::string_view text,
                                             std::stop_token stop = {}) = 0;
  // Hands the file to the `match`-th element matching `selector` (1 = first), which must be an
  // <input type=file>; false when the file does not exist or there is no such input.
  virtual DriverResult<bool> setUploadFileAt(int page, std::string_view selector, int match,
                                             std::string_view path, std::stop_token stop = {}) = 0;
  // The same for the `fileInputNumber`-th <input type=file> of the page.
  DriverResult<bool> setUploadFile(int page, int fileInputNumber, std::string_view path,
                                   std::stop_token stop = {}) {
    return setUploadFileAt(page, kFileInputs, fileInputNumber, path, stop);
  }
  // The DevTools version document of the page's browser as JSON text with the members "Browser",
  // "Protocol-Version", "User-Agent", "V8-Version", "WebKit-Version"; "" without a page or an answer.
  virtual DriverResult<std::string> getBrowserVersionInfo(int page, std::stop_token stop = {}) = 0;
  // getModuleInfo(any, "version") gives kModuleVersion; other keys give "".
  virtual std::string getModuleInfo(std::string_view module, std::string_view key) = 0;
  // Resident memory of a running browser with all its processes; nullopt when not known.
  virtual std::optional<std::int64_t> browserMemoryBytes(int /*browserId*/) { return std::nullopt; }
  // true for a browser that runs on another machine (a Grid session).
  virtual bool browserIsRemote(int /*browserId*/) { return false; }
  // When account browsers run on other machines: how many more could start now; nullopt when they run
  // here (this machine's memory is their room) or when it is not known.
  virtual std::optional<int> remoteBrowserRoom() { return std::nullopt; }
  // kProxyAuthFailed when the page's proxy refused the account's credentials, "" otherwise.
  virtual std::string proxyRefusal(int /*page*/) { return {}; }
  // The text of the last JavaScript dialog the page showed (each is accepted at once); "" for none.
  virtual std::string lastDialogText(int /*page*/) { return {}; }
  // A PNG picture of what the page shows now, as bytes; "" when none could be taken.
  virtual std::string captureScreenshot(int /*page*/, std::stop_token /*stop*/ = {}) { return {}; }
  // The live picture of a page: frames go to `onFrame` until stopScreencast or the page's end. A second
  // start on the same page replaces the first handler.
  virtual DriverResult<bool> startScreencast(int /*page*/, const ScreencastOptions& /*options*/,
                                             FrameHandler /*onFrame*/, std::stop_token /*stop*/ = {}) {
    return DriverResult<bool>::failed(FailureKind::Protocol, "no live picture in this browser", false);
  }
  virtual DriverResult<bool> stopScreencast(int /*page*/, std::stop_token /*stop*/ = {}) { return false; }
  // A person's input relayed to the page: a pointer event, text typed where the focus is, or a key
  // named as in KeyboardEvent.key ("Enter", "Backspace", "Tab", "ArrowLeft", …).
  virtual DriverResult<bool> dispatchPointer(int /*page*/, const PointerInput& /*input*/,
                                             std::stop_token /*stop*/ = {}) {
    return DriverResult<bool>::failed(FailureKind::Protocol, "no input relay in this browser", false);
  }
  virtual DriverResult<bool> insertText(int /*page*/, std::string_view /*text*/,
                                        std::stop_token /*stop*/ = {}) {
    return DriverResult<bool>::failed(FailureKind::Protocol, "no input relay in this browser", false);
  }
  virtual DriverResult<bool> pressKey(int /*page*/, std::string_view /*key*/, std::stop_token /*stop*/ = {}) {
    return DriverResult<bool>::failed(FailureKind::Protocol, "no input relay in this browser", false);
  }
  // The ids of the open browsers this driver started on the profile folder (as launched: relative folders
  // taken from the work directory), oldest first.
  virtual std::vector<int> browsersOn(std::string_view /*userDataDir*/) { return {}; }
  // The program's run directory, against which relative profile folders and file paths are resolved.
  virtual void setWorkDirectory(std::string_view runDirectory) = 0;
};

}  // namespace vidrella::browser
