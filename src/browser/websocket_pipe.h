#pragma once
// The DevTools connection over WebSocket, for a browser that runs elsewhere (a Selenium Grid session's
// DevTools endpoint, or a browser started with --remote-debugging-port). It behaves as the pipe to a
// locally launched browser: one whole protocol message per read, nullopt once the connection is gone.

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser_host.h"

namespace vidrella::browser {

struct WebSocketLimits {
  // The largest message accepted (a screenshot reply alone is several MB); a larger one ends the
  // connection.
  std::size_t maxMessageBytes = std::size_t{512} << 20;
  // A write that moves no byte for this long means the peer is gone, as with the local pipe.
  std::chrono::milliseconds writeStall = std::chrono::seconds(30);
};

// Connects to a DevTools endpoint over WebSocket (ws://, and wss:// where TLS is built in); each
// protocol message is one text frame. `headers` go with the opening handshake (e.g. Authorization for
// a Grid behind basic authentication). nullptr with the reason in `error` when the connection or the
// handshake fails, takes longer than `timeout`, or `stop` is requested meanwhile.
std::unique_ptr<MessagePipe> connectWebSocket(const std::string& url,
                                              const std::vector<std::pair<std::string, std::string>>& headers,
                                              std::chrono::milliseconds timeout, std::stop_token stop,
                                              std::string& error);

// The same with other limits than the usual ones.
std::unique_ptr<MessagePipe> connectWebSocket(const std::string& url,
                                              const std::vector<std::pair<std::string, std::string>>& headers,
                                              std::chrono::milliseconds timeout, std::stop_token stop,
                                              std::string& error, const WebSocketLimits& limits);

}  // namespace vidrella::browser
