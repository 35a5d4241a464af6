#pragma once
// An httplib server whose connections read within bounds: the head of a request (request line and
// headers) may take kMaxHeadBytes, its body what the routing allows, and a refused request ends its
// connection. httplib alone keeps reading a line until it ends, so one client sending a long enough
// line or an unwanted body can take all memory; and it keeps a connection alive after refusing a body
// it has not read, reading that body as the next request.
//
// Its connections are bounded in number and in time as well: httplib's read timeout starts again with
// every byte, so a client sending its head a byte at a time would keep a worker for ever, and idle
// sockets queued for the workers would keep every later client waiting. Here a request head must have
// arrived within `headTime` (for a connection's first request counted from its accept, waiting for a
// worker included; for a later one from the end of the answer before it); bytes that are already there
// are always read, so a client that sent its head at once is served however long it waited.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "common/clock.h"

namespace vidrella::web {

struct ConnectionLimits {
  std::size_t workers = 48;
  // Connections open at once, served or waiting for a worker (see ConnectionQueue).
  std::size_t maxConnections = 512;
  std::chrono::milliseconds headTime{10000};
};

// The options of a listening socket: an address in use stays refused. httplib's own also set SO_REUSEPORT,
// with which a second server binds the port a running one holds and takes some of its connections.
void exclusivePortOptions(socket_t sock);

class BoundedServer final : public httplib::Server {
 public:
  static constexpr std::uint64_t kMaxHeadBytes = 64 * 1024;

  // Time (the head's deadline) is read from `clock`, which must outlive the server.
  explicit BoundedServer(Clock& clock, ConnectionLimits limits = {});

  // Called from a handler (the pre-routing one included) on the connection's thread: the body of the
  // current request may take `bytes`.
  static void allowBody(std::uint64_t bytes);
  // Called from a handler: the connection ends once the current response is written.
  static void endConnection();
  // Called from the pre-routing handler, before the body is read: 0 when the request's body may take up
  // to `limit` bytes (allowed as above; a body of unknown length only where `streamed`, with room for its
  // chunk framing), else the status to refuse it with, 413 or 411, and the connection ends.
  static int admitBody(const httplib::Request& request, std::uint64_t limit, bool streamed = false);

 private:
  bool process_and_close_socket(socket_t sock) override;

  Clock& clock_;
  const ConnectionLimits limits_;
};

}  // namespace vidrella::web
