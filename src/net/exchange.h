#pragma once
// Inside the HTTP client: the request as the transfer sees it, what the transfer hands back, and the
// pieces both transfers share. Each operating system has its own transfer (libcurl on POSIX, WinHTTP on
// Windows); everything around it (argument checks, header text, cookies, body decoding) is common.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace vidrella::net {

struct RequestInput {
  std::string url;
  int method = 0;
  std::string body;  // the bytes to send
  std::string cookies;
  std::string extraHeaders;
  bool noRedirect = false;
  std::string serverUser;
  std::string serverPassword;
  std::string proxy;
  std::string proxyUser;
  std::string proxyPassword;
  int timeoutSeconds = 30;  // per phase, always 1 or more
  bool completeHeaders = true;
  bool normaliseHeaderNames = true;
  std::size_t mostAnswerBytes = kMostAnswerBytes;  // of the response's body, and of its header block

  bool hasServerCredentials() const { return !serverUser.empty() && !serverPassword.empty(); }
  bool hasProxyCredentials() const { return !proxyUser.empty() && !proxyPassword.empty(); }
};

// What came back: the final response's header lines (CR LF separated, status line first, ending with an
// empty line) and its body, or the failure that ended the exchange.
struct ExchangeResult {
  std::optional<std::string> failure;  // "700" to "712", the stop, or an answer beyond the bound
  bool readFailed = false;             // "713": the body is what arrived before the failure
  std::string headers;
  std::string body;
};

ExchangeResult exchangeFailure(std::string_view message);

// "GET", "POST", ...; an unknown number gives "GET".
std::string_view methodName(int method);

// The request's header lines, each "Name: value" without its line end; none is empty. Nothing when a
// line is no header, hides a line break or would continue the line above it (it begins with a blank),
// or when the cookies hold a line break: outside text never becomes a header of its own.
std::optional<std::vector<std::string>> requestHeaderLines(const RequestInput& in);

// Runs the exchange over the system's HTTP stack, following the steps in the order of their failure
// messages. A stop request ends it at once with kStopped.
ExchangeResult transfer(const RequestInput& in, std::stop_token stop);

}  // namespace vidrella::net
