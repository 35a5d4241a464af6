#pragma once
// The operating-system side of a launched browser: starting the executable with the DevTools pipe
// connected, the pipe itself (messages are JSON texts ended by a NUL byte), and ending the browser with
// every process it started. POSIX and Windows implementations live in their own source files.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidrella::browser {

// The DevTools pipe seen from our side.
class MessagePipe {
 public:
  virtual ~MessagePipe() = default;
  // Sends one message (the NUL is added); false when the browser's end is gone.
  virtual bool write(std::string_view message) = 0;
  // Blocks until a whole message arrived; nullopt once the pipe is closed or shut down.
  virtual std::optional<std::string> read() = 0;
  // Makes a blocked read return nullopt; further writes fail.
  virtual void shutdown() = 0;
};

class BrowserProcess {
 public:
  virtual ~BrowserProcess() = default;
  // The pipe, handed over once.
  virtual std::unique_ptr<MessagePipe> takePipe() = 0;
  virtual long processId() const = 0;
  // true once the browser's main process has ended (waits at most `wait`).
  virtual bool waitForExit(std::chrono::milliseconds wait) = 0;
  // Ends the main process and every process it started, at once.
  virtual void kill() = 0;
  // Memory the main process and every process it started hold (each with its share of shared pages);
  // nullopt when not known.
  virtual std::optional<std::int64_t> memoryBytes() const { return std::nullopt; }
};

// Starts `executable` with `arguments` and the DevTools pipe (the switch that names the pipe is added
// here). The browser is tied to this program: it ends when the program ends, however the program ends.
// nullptr (with `error` set) on failure.
std::unique_ptr<BrowserProcess> startBrowserProcess(const std::string& executable,
                                                    const std::vector<std::string>& arguments,
                                                    std::string& error);

// true when the program runs with administrator rights (root), where Chromium needs --no-sandbox.
bool runningAsAdministrator();

}  // namespace vidrella::browser
