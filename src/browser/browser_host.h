#pragma once
// Where a browser runs, seen from the driver: a process started on this machine, or a session on a
// Selenium Grid node elsewhere. Either way the driver gets a message pipe to the browser's DevTools and
// a way to end the browser; a remote host also carries local files over to its machine.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vidrella::browser {

// The DevTools connection seen from our side.
class MessagePipe {
 public:
  virtual ~MessagePipe() = default;
  // Sends one message; false when the browser's end is gone.
  virtual bool write(std::string_view message) = 0;
  // Blocks until a whole message arrived; nullopt once the pipe is closed or shut down.
  virtual std::optional<std::string> read() = 0;
  // Makes a blocked read return nullopt; further writes fail.
  virtual void shutdown() = 0;
};

class BrowserHost {
 public:
  virtual ~BrowserHost() = default;
  // The pipe, handed over once.
  virtual std::unique_ptr<MessagePipe> takePipe() = 0;
  // The browser's main process on this machine; 0 for a browser elsewhere.
  virtual long processId() const = 0;
  // true once the browser has ended (waits at most `wait`).
  virtual bool waitForExit(std::chrono::milliseconds wait) = 0;
  // Ends the browser with everything it started, at once.
  virtual void kill() = 0;
  // Memory the browser holds on this machine with all its processes (each with its share of shared
  // pages); nullopt when not known or not here.
  virtual std::optional<std::int64_t> memoryBytes() const { return std::nullopt; }
  // true for a browser on another machine.
  virtual bool remote() const { return false; }
  // The path under which the browser can open the local file: the file itself here, a copy sent to the
  // browser's machine otherwise. nullopt (with `error`) when it could not be sent.
  virtual std::optional<std::string> fileForBrowser(const std::string& localPath, std::stop_token /*stop*/,
                                                    std::string& /*error*/) {
    return localPath;
  }
};

// Browsers on other machines (a Selenium Grid): each start asks for one more.
class RemoteBrowsers {
 public:
  virtual ~RemoteBrowsers() = default;
  // A browser started with these command-line switches. nullptr with the reason in `error` when none
  // was granted.
  virtual std::unique_ptr<BrowserHost> start(const std::vector<std::string>& switches, std::stop_token stop,
                                             std::string& error) = 0;
  // How many more browsers could start now; nullopt when that is not known.
  virtual std::optional<int> freeSlots() = 0;
  // The address to show the operator (no credentials).
  virtual std::string printableAddress() const = 0;
};

}  // namespace vidrella::browser
