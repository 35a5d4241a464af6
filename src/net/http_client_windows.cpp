// The exchange over WinHTTP, the system's HTTP stack: the machine's proxy settings when no proxy is
// named, the system's certificate store for https.
//
// WinHTTP's calls block. So that a stop ends a request at once, the calls run on a thread of their own
// while the caller waits for them or for the stop (looked at every few milliseconds, see
// common/stop_wait.h). On a stop the caller closes the request handle, which ends a pending call, and
// returns; the thread, which owns everything the calls use, finishes and cleans up by itself.

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/bounded_answer.h"
#include "common/stop_wait.h"
#include "common/wide_text.h"
#include "net/exchange.h"
#include "net/http_client.h"

namespace vidrella::net {
namespace {

using wide_text::fromUtf8;
using wide_text::toUtf8;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct SplitUrl {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring objectPath;  // path and query as given; "/" when the URL names only a host
  bool secure = false;
};

std::optional<SplitUrl> splitUrl(const std::string& url) {
  std::wstring text = fromUtf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (text.empty() || !WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &parts)) return {};
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return {};
  if (!parts.lpszHostName || parts.dwHostNameLength == 0) return {};
  SplitUrl split;
  split.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  split.port = parts.nPort;
  split.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (parts.lpszUrlPath) split.objectPath.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) split.objectPath.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (split.objectPath.empty() || split.objectPath.front() != L'/') split.objectPath.insert(0, L"/");
  return split;
}

// The blocking calls of one exchange. run() goes on a thread of its own; abandon() comes from the
// caller on a stop.
class WinHttpExchange {
 public:
  explicit WinHttpExchange(RequestInput in) : in_(std::move(in)) {}

  ExchangeResult run() {
    ExchangeResult result = exchange();
    std::lock_guard lock(mutex_);
    request_.reset();
    return abandoned_ ? exchangeFailure(kStopped) : result;
  }

  // Closes the request handle: a call pending on it ends, and no further call is made.
  void abandon() {
    Handle request;  // closed on leaving, outside the lock
    {
      std::lock_guard lock(mutex_);
      abandoned_ = true;
      request = std::move(request_);
    }
  }

 private:
  ExchangeResult exchange() {
    if (!WinHttpCheckPlatform()) return exchangeFailure(kNotSupported);
    std::optional<SplitUrl> url = splitUrl(in_.url);
    if (!url) return exchangeFailure(kBadUrl);
    if (!openSession()) return exchangeFailure(kSessionFailed);
    if (!setTimeouts()) return exchangeFailure(kTimeoutsFailed);
    connection_.reset(WinHttpConnect(session_.get(), url->host.c_str(), url->port, 0));
    if (!connection_) return exchangeFailure(kConnectFailed);
    if (!openRequest(*url)) return exchangeFailure(kRequestFailed);
    if (!setCredentials()) return exchangeFailure(kCredentialsFailed);
    // Cookies travel only in the explicit Cookie header; the caller keeps them, never WinHTTP.
    if (!setFeatureOff(WINHTTP_DISABLE_COOKIES)) return exchangeFailure(kCookieOptionFailed);
    if (in_.noRedirect && !setFeatureOff(WINHTTP_DISABLE_REDIRECTS))
      return exchangeFailure(kRedirectOptionFailed);
    if (!addHeaders()) return exchangeFailure(kHeadersFailed);
    if (std::optional<std::string_view> failure = sendAndReceive()) return exchangeFailure(*failure);
    // WinHTTP holds the headers itself; what is taken from it keeps the same bound as the body.
    BoundedAnswer headers(in_.mostAnswerBytes);
    std::optional<std::string> received = responseHeaders();
    if (!received) return exchangeFailure(kNoResponse);
    if (!headers.append(*received)) return exchangeFailure(answerTooLargeText(in_.mostAnswerBytes));
    ExchangeResult result;
    BoundedAnswer body(in_.mostAnswerBytes);
    result.readFailed = !readBody(body);
    if (body.tooLarge()) return exchangeFailure(answerTooLargeText(in_.mostAnswerBytes));
    result.body = body.take();
    result.headers = headers.take();
    return result;
  }

  // No agent of its own: the user agent travels as a header.
  bool openSession() {
    if (in_.proxy.empty()) {
      // The machine's proxy settings; older systems (and Wine) know only the default configuration.
      session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
      if (!session_)
        session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
    } else {
      // "<-loopback>": a named proxy carries loopback requests too, which the system would send direct.
      std::wstring proxy = fromUtf8(in_.proxy);
      session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), L"<-loopback>", 0));
    }
    return session_ != nullptr;
  }

  // Resolving, connecting, sending and receiving. Waiting for the response's headers is a phase of its
  // own to WinHTTP, with a limit of its own (without it Wine waits for good); a system that does not
  // take that limit on the session keeps its own, so it is no failure.
  bool setTimeouts() {
    const int ms = in_.timeoutSeconds * 1000;
    if (!WinHttpSetTimeouts(session_.get(), ms, ms, ms, ms)) return false;
    DWORD responseMs = static_cast<DWORD>(ms);
    WinHttpSetOption(session_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs,
                     sizeof(responseMs));
    return true;
  }

  bool openRequest(const SplitUrl& url) {
    std::wstring verb = fromUtf8(methodName(in_.method));
    HINTERNET request = WinHttpOpenRequest(connection_.get(), verb.c_str(), url.objectPath.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           url.secure ? WINHTTP_FLAG_SECURE : 0);
    std::lock_guard lock(mutex_);
    request_.reset(request);
    return request != nullptr && !abandoned_;
  }

  // The request handle for the next call; null once the exchange was abandoned.
  HINTERNET request() {
    std::lock_guard lock(mutex_);
    return abandoned_ ? nullptr : request_.get();
  }

  bool setCredentials() {
    if (in_.hasServerCredentials() &&
        !setCredentials(WINHTTP_AUTH_TARGET_SERVER, in_.serverUser, in_.serverPassword))
      return false;
    return !in_.hasProxyCredentials() ||
           setCredentials(WINHTTP_AUTH_TARGET_PROXY, in_.proxyUser, in_.proxyPassword);
  }

  bool setCredentials(DWORD target, const std::string& user, const std::string& password) {
    std::wstring wideUser = fromUtf8(user);
    std::wstring widePassword = fromUtf8(password);
    return WinHttpSetCredentials(request(), target, WINHTTP_AUTH_SCHEME_BASIC, wideUser.c_str(),
                                 widePassword.c_str(), nullptr);
  }

  bool setFeatureOff(DWORD feature) {
    return WinHttpSetOption(request(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));
  }

  // All lines in one call.
  bool addHeaders() {
    std::optional<std::vector<std::string>> lines = requestHeaderLines(in_);
    if (!lines) return false;
    if (lines->empty()) return request() != nullptr;
    std::string text;
    for (const std::string& line : *lines) text += line + "\r\n";
    std::wstring headers = fromUtf8(text);
    return WinHttpAddRequestHeaders(request(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD);
  }

  // Sends the request and waits for the response. A server or proxy that asks for the credentials the
  // caller gave gets the request once more (a system may keep Basic credentials back until asked).
  std::optional<std::string_view> sendAndReceive() {
    bool answered[2] = {false, false};  // by target: server, proxy
    for (;;) {
      if (!send()) return kSendFailed;
      if (!receive()) return kNoResponse;
      std::optional<DWORD> target = challengedTarget();
      if (!target || answered[*target]) return std::nullopt;
      answered[*target] = true;
      if (!setCredentials()) return std::nullopt;  // the challenge stays the answer
    }
  }

  // WINHTTP_AUTH_TARGET_SERVER or _PROXY when the response asks for credentials the caller gave.
  std::optional<DWORD> challengedTarget() {
    DWORD code = statusCode();
    if (code == HTTP_STATUS_DENIED && in_.hasServerCredentials()) return WINHTTP_AUTH_TARGET_SERVER;
    if (code == HTTP_STATUS_PROXY_AUTH_REQ && in_.hasProxyCredentials()) return WINHTTP_AUTH_TARGET_PROXY;
    return {};
  }

  DWORD statusCode() {
    DWORD code = 0;
    DWORD size = sizeof(code);
    WinHttpQueryHeaders(request(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
    return code;
  }

  bool send() {
    auto size = static_cast<DWORD>(in_.body.size());
    void* body = in_.body.empty() ? WINHTTP_NO_REQUEST_DATA : in_.body.data();
    return WinHttpSendRequest(request(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, size, size, 0);
  }

  bool receive() { return WinHttpReceiveResponse(request(), nullptr); }

  // Appends what arrives until the end of the body; false when the body broke off (a failed query or
  // read, or fewer bytes than the response announced) or would pass its bound.
  bool readBody(BoundedAnswer& body) {
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request(), &available)) return false;
      if (available == 0) break;
      std::string chunk(available, '\0');
      DWORD read = 0;
      if (!WinHttpReadData(request(), chunk.data(), available, &read)) return false;
      if (!body.append(std::string_view(chunk).substr(0, read))) return false;
    }
    // A response to HEAD, and a 204 or 304, announce a length they never send.
    DWORD code = statusCode();
    if (in_.method == kHead || code == HTTP_STATUS_NO_CONTENT || code == HTTP_STATUS_NOT_MODIFIED)
      return true;
    std::optional<unsigned long long> announced = contentLength();
    return !announced || body.bytes().size() >= *announced;
  }

  std::optional<unsigned long long> contentLength() {
    wchar_t value[32] = {};
    DWORD size = sizeof(value);
    if (!WinHttpQueryHeaders(request(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value,
                             &size, WINHTTP_NO_HEADER_INDEX))
      return {};
    wchar_t* end = nullptr;
    unsigned long long length = std::wcstoull(value, &end, 10);
    if (end == value) return {};
    return length;
  }

  std::optional<std::string> responseHeaders() {
    DWORD size = 0;
    WinHttpQueryHeaders(request(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    std::wstring headers(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             headers.data(), &size, WINHTTP_NO_HEADER_INDEX))
      return {};
    headers.resize(size / sizeof(wchar_t));
    return toUtf8(headers);
  }

  RequestInput in_;  // its body stays where WinHttpSendRequest was told it is
  Handle session_;
  Handle connection_;
  std::mutex mutex_;
  bool abandoned_ = false;  // guarded by mutex_
  Handle request_;          // guarded by mutex_; closed before the connection and the session
};

// What the caller and the exchange's thread share; whichever ends last frees it.
struct SharedExchange {
  explicit SharedExchange(const RequestInput& in) : exchange(in) {}

  WinHttpExchange exchange;
  std::mutex mutex;
  std::condition_variable_any finished;
  std::optional<ExchangeResult> result;  // guarded by mutex
};

}  // namespace

ExchangeResult transfer(const RequestInput& in, std::stop_token stop) {
  auto shared = std::make_shared<SharedExchange>(in);
  if (!stop.stop_possible()) return shared->exchange.run();
  try {
    std::thread([shared] {
      ExchangeResult result = shared->exchange.run();
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(result);
      shared->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return exchangeFailure(kSessionFailed);  // no thread to run it on
  }
  std::unique_lock lock(shared->mutex);
  if (waitUnlessStopped(shared->finished, lock, stop, [&] { return shared->result.has_value(); }))
    return std::move(*shared->result);
  lock.unlock();
  shared->exchange.abandon();
  return exchangeFailure(kStopped);
}

}  // namespace vidrella::net
