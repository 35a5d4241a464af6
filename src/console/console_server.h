#pragma once
// The remote console: a small web server the program runs beside the window or the headless run, so an
// operator can watch and steer the run from a phone and do a person's step in an account's browser.
// Its pages are built into the program; what they show and do comes from a ConsoleBackend.

#include <chrono>
#include <memory>
#include <string>

#include "common/clock.h"
#include "console/console_address.h"
#include "console/console_backend.h"

namespace vidrella::console {

struct ConsoleOptions {
  ConsoleAddress address;
  std::string passwordHash;  // the stored text of password_hash.h; "" for none (this machine only)
  std::string certFile;      // HTTPS with the operator's certificate and key, both or neither
  std::string keyFile;
  std::chrono::minutes sessionIdleLimit{30};
};

// Why the console cannot serve with `options`, before it tries to listen: "" when it can.
std::string consoleRefusal(const ConsoleOptions& options);

// Whether this build can serve HTTPS.
bool consoleHasTls();

class ConsoleServer {
 public:
  static constexpr std::uint64_t kMaxBodyBytes = 64 * 1024;

  // The backend and the clock must outlive the server.
  ConsoleServer(ConsoleBackend& backend, ConsoleOptions options, Clock& clock);
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Listens (port 0: any free one); "" once it does, else why not.
  std::string start();
  void stop();
  // The port it listens on, 0 before a start.
  int port() const;
  // "http://host:port/" as the operator reaches it.
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vidrella::console
