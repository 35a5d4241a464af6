// The exchange over libcurl. A multi handle runs it, so that a stop request ends it at once.

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/bounded_answer.h"
#include "common/text.h"
#include "net/exchange.h"
#include "net/http_client.h"

namespace vidrella::net {
namespace {

constexpr long kMaxRedirects = 10;

bool libraryReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

bool isFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Collected by libcurl's callbacks while the exchange runs.
struct Transfer {
  explicit Transfer(std::size_t mostAnswerBytes) : headers(mostAnswerBytes), body(mostAnswerBytes) {}

  bool followRedirects = true;
  bool tunnelling = false;  // an https request through a proxy opens a tunnel first
  std::size_t bodyToSend = 0;

  bool requestHeadSent = false;
  std::size_t bodySent = 0;

  // The header block of the latest response; a new status line starts a new block. Each is bounded:
  // a callback that refuses more bytes ends the transfer.
  BoundedAnswer headers;
  BoundedAnswer body;
  long code = 0;
  bool hasLocation = false;
  bool headersComplete = false;

  bool requestSent() const { return requestHeadSent && bodySent >= bodyToSend; }
  // Headers of a response that is the exchange's answer (not an interim 1xx, not a redirect that
  // libcurl goes on to follow) have fully arrived.
  bool finalResponseArrived() const {
    if (!headersComplete || code < 200) return false;
    return !(followRedirects && isFollowedRedirect(code) && hasLocation);
  }
};

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    transfer->headers.clear();
    transfer->body.clear();
    transfer->hasLocation = false;
    transfer->headersComplete = false;
    std::size_t space = line.find(' ');
    transfer->code =
        space == std::string_view::npos ? 0 : static_cast<long>(text::leadingNumber(line.substr(space + 1)));
  } else if (line.empty()) {
    transfer->headersComplete = true;
  } else if (line.size() >= 9 && text::equalsNoCase(line.substr(0, 9), "Location:")) {
    transfer->hasLocation = true;
  }
  if (!transfer->headers.append(line) || !transfer->headers.append("\r\n")) return 0;
  return size * count;
}

std::size_t onBodyData(char* data, std::size_t size, std::size_t count, void* user) {
  return static_cast<Transfer*>(user)->body.append(std::string_view(data, size * count)) ? size * count : 0;
}

// Tells how far the request itself got, so that a failure can be put down to sending or to waiting.
// A proxy tunnel's own CONNECT request does not count: the request proper comes after it.
int onTraffic(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (type == CURLINFO_HEADER_OUT) {
    if (transfer->tunnelling && std::string_view(data, size).starts_with("CONNECT "))
      transfer->tunnelling = false;
    else
      transfer->requestHeadSent = true;
  }
  if (type == CURLINFO_DATA_OUT) transfer->bodySent += size;
  return 0;
}

// CURL and CURLM may be the same type, so the multi handle has a deleter of its own.
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool nameIs(std::string_view line, std::string_view name) {
  std::size_t colon = line.find(':');
  return colon != std::string_view::npos && text::equalsNoCase(text::trimBlanks(line.substr(0, colon)), name);
}

class CurlExchange {
 public:
  CurlExchange(const RequestInput& in, std::stop_token stop)
      : in_(in), stop_(std::move(stop)), transfer_(in.mostAnswerBytes) {}

  ExchangeResult run() {
    if (!libraryReady()) return failed(kNotSupported);
    if (!parseUrl()) return failed(kBadUrl);
    curl_.reset(curl_easy_init());
    if (!curl_ || !setProxy()) return failed(kSessionFailed);
    if (!setTimeouts()) return failed(kTimeoutsFailed);
    if (!set(CURLOPT_CURLU, url_.get())) return failed(kConnectFailed);
    if (!setRequest()) return failed(kRequestFailed);
    if (!setCredentials()) return failed(kCredentialsFailed);
    // Cookies travel only in the explicit Cookie header; libcurl's own cookie engine stays off.
    if (!set(CURLOPT_COOKIEFILE, static_cast<char*>(nullptr))) return failed(kCookieOptionFailed);
    if (!setRedirects()) return failed(kRedirectOptionFailed);
    if (!setHeaders()) return failed(kHeadersFailed);
    if (!setBody()) return failed(kSendFailed);
    return perform();
  }

 private:
  template <typename T>
  bool set(CURLoption option, T value) {
    return curl_easy_setopt(curl_.get(), option, value) == CURLE_OK;
  }

  static ExchangeResult failed(std::string_view message) { return exchangeFailure(message); }

  bool parseUrl() {
    url_.reset(curl_url());
    if (!url_) return false;
    if (curl_url_set(url_.get(), CURLUPART_URL, in_.url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return false;
    char* scheme = nullptr;
    if (curl_url_get(url_.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    std::string name = text::asciiLower(scheme);
    curl_free(scheme);
    transfer_.tunnelling = name == "https" && !in_.proxy.empty();
    return name == "http" || name == "https";
  }

  bool setProxy() {
    // An empty proxy also keeps libcurl from taking one from the environment.
    return set(CURLOPT_PROXY, in_.proxy.c_str()) &&
           set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) &&
           set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }

  bool setTimeouts() {
    // Resolving and connecting share one limit; sending and receiving fail after as long without a byte.
    const long seconds = in_.timeoutSeconds;
    return set(CURLOPT_CONNECTTIMEOUT_MS, seconds * 1000L) && set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
           set(CURLOPT_LOW_SPEED_TIME, seconds);
  }

  bool setRequest() {
    transfer_.followRedirects = !in_.noRedirect;
    return set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
           set(CURLOPT_PROTOCOLS_STR, "http,https") && set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
           set(CURLOPT_PATH_AS_IS, 1L) && set(CURLOPT_SSL_VERIFYPEER, 1L) &&
           set(CURLOPT_SSL_VERIFYHOST, 2L) && set(CURLOPT_HEADERFUNCTION, onHeaderLine) &&
           set(CURLOPT_HEADERDATA, &transfer_) && set(CURLOPT_WRITEFUNCTION, onBodyData) &&
           set(CURLOPT_WRITEDATA, &transfer_) && set(CURLOPT_DEBUGFUNCTION, onTraffic) &&
           set(CURLOPT_DEBUGDATA, &transfer_) && set(CURLOPT_VERBOSE, 1L);
  }

  bool setCredentials() {
    if (in_.hasServerCredentials()) {
      if (!set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) ||
          !set(CURLOPT_USERNAME, in_.serverUser.c_str()) ||
          !set(CURLOPT_PASSWORD, in_.serverPassword.c_str()))
        return false;
    }
    if (in_.hasProxyCredentials()) {
      if (!set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) ||
          !set(CURLOPT_PROXYUSERNAME, in_.proxyUser.c_str()) ||
          !set(CURLOPT_PROXYPASSWORD, in_.proxyPassword.c_str()))
        return false;
    }
    return true;
  }

  bool setRedirects() {
    return set(CURLOPT_FOLLOWLOCATION, in_.noRedirect ? 0L : 1L) && set(CURLOPT_MAXREDIRS, kMaxRedirects);
  }

  // Hands the header lines to libcurl one by one.
  bool setHeaders() {
    std::optional<std::vector<std::string>> lines = requestHeaderLines(in_);
    if (!lines) return false;
    for (std::string& line : *lines) {
      // libcurl drops a header given as "Name:"; "Name;" is its way to send one with an empty value.
      std::size_t colon = line.find(':');
      if (text::trimBlanks(std::string_view(line).substr(colon + 1)).empty())
        line = line.substr(0, colon) + ";";
    }
    // libcurl adds headers of its own that the request must not carry unless the caller gave them.
    for (std::string_view own : {"Accept", "Content-Type", "Expect"}) {
      bool given = false;
      for (const std::string& line : *lines)
        given = given || nameIs(line, own) || line == std::string(own) + ";";
      if (!given) lines->push_back(std::string(own) + ":");
    }
    for (const std::string& line : *lines) {
      curl_slist* grown = curl_slist_append(headers_.get(), line.c_str());
      if (!grown) return false;
      headers_.release();
      headers_.reset(grown);
    }
    return set(CURLOPT_HTTPHEADER, headers_.get());
  }

  bool setBody() {
    const std::string name(methodName(in_.method));
    if (in_.method == kHead) return set(CURLOPT_NOBODY, 1L);
    // POST and PUT always say how long their body is, even when it is empty; the others only with one.
    bool carriesBody = !in_.body.empty() || in_.method == kPost || in_.method == kPut;
    if (!carriesBody) {
      return set(CURLOPT_HTTPGET, 1L) && (name == "GET" || set(CURLOPT_CUSTOMREQUEST, name.c_str()));
    }
    transfer_.bodyToSend = in_.body.size();
    if (!set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(in_.body.size())) ||
        !set(CURLOPT_POSTFIELDS, in_.body.c_str()))
      return false;
    return in_.method == kPost || set(CURLOPT_CUSTOMREQUEST, name.c_str());
  }

  ExchangeResult perform() {
    CURLcode code = transfer();
    if (stopped_) return failed(kStopped);
    if (transfer_.headers.tooLarge() || transfer_.body.tooLarge())
      return failed(answerTooLargeText(in_.mostAnswerBytes));
    ExchangeResult result;
    if (code != CURLE_OK) {
      if (!transfer_.finalResponseArrived())
        return failed(transfer_.requestSent() ? kNoResponse : kSendFailed);
      result.readFailed = true;
    }
    result.headers = transfer_.headers.take();
    result.body = transfer_.body.take();
    return result;
  }

  // Runs the exchange on a multi handle, whose wait a stop request wakes at once (libcurl's own
  // progress callback comes only about once a second while a server keeps silent).
  CURLcode transfer() {
    std::unique_ptr<CURLM, CurlMultiCleanup> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl_.get()) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode code = CURLE_OK;
    {
      std::stop_callback wake(stop_, [m = multi.get()] { curl_multi_wakeup(m); });
      for (;;) {
        if (stop_.stop_requested()) {
          stopped_ = true;
          break;
        }
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
          code = CURLE_RECV_ERROR;
          break;
        }
        if (running == 0) {
          int left = 0;
          CURLMsg* message = curl_multi_info_read(multi.get(), &left);
          code = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_RECV_ERROR;
          break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
      }
    }
    curl_multi_remove_handle(multi.get(), curl_.get());
    return code;
  }

  static constexpr int kPollMs = 1000;

  const RequestInput& in_;
  std::stop_token stop_;
  bool stopped_ = false;
  Transfer transfer_;
  // The easy handle goes first: it refers to the URL and the header list until it is cleaned up.
  std::unique_ptr<CURLU, CurlCleanup> url_;
  std::unique_ptr<curl_slist, CurlCleanup> headers_;
  std::unique_ptr<CURL, CurlCleanup> curl_;
};

}  // namespace

ExchangeResult transfer(const RequestInput& in, std::stop_token stop) {
  return CurlExchange(in, std::move(stop)).run();
}

}  // namespace vidrella::net
