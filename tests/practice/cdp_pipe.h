#pragma once
// A minimal Chrome DevTools Protocol client for the practice platform's browser test: starts headless
// Chromium with --remote-debugging-pipe, opens one page, and drives it with real input events. The
// program's own browser driver lives elsewhere; this is only what the test needs.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vidrella::practice::testing {

class CdpPipeBrowser {
 public:
  using Json = nlohmann::json;
  CdpPipeBrowser() = default;
  ~CdpPipeBrowser();
  CdpPipeBrowser(const CdpPipeBrowser&) = delete;
  CdpPipeBrowser& operator=(const CdpPipeBrowser&) = delete;

  // Starts Chromium on the profile folder and attaches to a new page; false when that fails.
  bool launch(const std::string& userDataDir, const std::string& logPath);
  // Closes the browser gracefully (the profile is written), then makes sure the process has ended.
  void close();

  // One protocol call on the page (or on the browser with `onBrowser`); the "result" member, or
  // nullopt on an error answer, a timeout or a dead browser.
  std::optional<Json> call(const std::string& method, const Json& params = Json::object(),
                           bool onBrowser = false);

  // Page helpers.
  bool navigate(const std::string& url);
  // A JavaScript expression's value (promises are awaited); null when it throws.
  Json eval(const std::string& expression);
  // Polls the expression until it is truthy; false after the timeout.
  bool waitFor(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string text(const std::string& selector, int match = 1);
  // A real left click at the centre of the n-th match, after scrolling it into view.
  bool click(const std::string& selector, int match = 1);
  // Text typed into the focused element as input events.
  bool type(const std::string& text);
  // Hands a file to the n-th file input of the page.
  bool setFile(int input, const std::string& path);

 private:
  std::optional<Json> readUntil(int id, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  std::string buffer_;
  std::string sessionId_;
};

// JSON text of a string, for building expressions.
std::string jsString(const std::string& text);

}  // namespace vidrella::practice::testing
