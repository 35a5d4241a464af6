#pragma once
// The HTTP side of a Selenium Grid 4 (WebDriver): sessions, free slots and file uploads to a node.
// Every call makes its own connection, so one client may serve several threads.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "grid/grid_address.h"

namespace vidrella::grid {

struct GridSession {
  std::string id;
  std::string cdpUrl;  // ws(s)://<grid host:port>/<path of the session's se:cdp>
};

// NodeFailed: a node took the request but could not start the browser (its words in the error).
enum class GridFailure { None, NoFreeBrowser, Unreachable, Refused, NodeFailed, Stopped };

// The most of a Grid's answer that is read (a /status of many busy nodes is a few hundred KB); a larger
// answer fails its request with a reason that says so.
inline constexpr std::size_t kMostGridAnswerBytes = std::size_t{16} << 20;

class GridClient {
 public:
  explicit GridClient(GridAddress address);

  // POST /session with these capabilities (alwaysMatch); waits at most `grant` for the Grid to grant it.
  // NoFreeBrowser when the Grid did not grant one in time (this bound, or the Grid's own session request
  // timeout); Unreachable when no Grid answered; NodeFailed (with the node's words) when the node's driver
  // could not start the browser; Refused (with the Grid's message) otherwise.
  // A request given up on (the bound, a stop) stays in the Grid's queue and may be granted later to
  // nobody; each request carries a marker capability so that such a session is found in /status and
  // ended by this client's next newSession or freeSlots (copies of the client share that list).
  std::optional<GridSession> newSession(const nlohmann::json& capabilities, std::chrono::milliseconds grant,
                                        std::stop_token stop, GridFailure& failure, std::string& error);
  // Ends the session; true also when the Grid no longer knows it.
  bool deleteSession(const std::string& sessionId, std::string& error);
  // Free slots over all nodes that are UP (GET /status); nullopt when the Grid does not answer.
  // Sessions granted to requests this client gave up on are ended first (see newSession).
  std::optional<int> freeSlots(std::string& error);
  // Sends a local file to the session's node and gives its path there. The body is streamed.
  std::optional<std::string> uploadFile(const std::string& sessionId, const std::string& localPath,
                                        std::stop_token stop, std::string& error);
  // Headers the DevTools WebSocket of a session needs (Authorization when the address has credentials).
  std::vector<std::pair<std::string, std::string>> webSocketHeaders() const;

  const GridAddress& address() const { return address_; }

 private:
  struct Abandoned;
  std::string cdpUrlFor(const std::string& seCdp) const;
  std::optional<nlohmann::json> status(std::string& error) const;
  void endAbandonedSessions();

  GridAddress address_;
  std::shared_ptr<Abandoned> abandoned_;
};

// The WebDriver error of a Grid's answer ("value": {"error", "message"}), or the HTTP status when the
// answer is not one; used in messages for the operator.
std::string gridErrorText(int status, const std::string& body);

}  // namespace vidrella::grid
