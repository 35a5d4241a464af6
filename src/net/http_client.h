#pragma once
// One HTTP or HTTPS exchange: a URL and optional inputs in, the page as program text (UTF-8) out, with
// the response headers, the cookies to keep, a redirect target, the status and the raw body bytes
// handed back through output parameters. The request carries a browser-like set of headers; cookies are
// kept by the caller as text, never by the client. Failures never throw: they are reported as numbered
// messages in the status output.

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

namespace vidrella::net {

// Method numbers; any other number means GET.
inline constexpr int kGet = 0;
inline constexpr int kPost = 1;
inline constexpr int kHead = 2;
inline constexpr int kPut = 3;
inline constexpr int kOptions = 4;
inline constexpr int kDelete = 5;
inline constexpr int kTrace = 6;
inline constexpr int kConnect = 7;

// The messages written into the status output, in the order in which the steps that report them run.
inline constexpr std::string_view kNotSupported = "700 当前系统不支持WinHttp服务!";
inline constexpr std::string_view kBadUrl = "701 解析URL地址失败!";
inline constexpr std::string_view kSessionFailed = "702 创建WinHttp会话失败!";
inline constexpr std::string_view kTimeoutsFailed = "705 设置超时时间失败!";
inline constexpr std::string_view kConnectFailed = "703 创建WinHttp连接失败!";
inline constexpr std::string_view kRequestFailed = "704 创建WinHttp请求失败!";
inline constexpr std::string_view kCredentialsFailed = "707 设置代理凭证失败!";
inline constexpr std::string_view kCookieOptionFailed = "708 禁止自动设置Cookies失败!";
inline constexpr std::string_view kRedirectOptionFailed = "709 重定向设置失败!";
inline constexpr std::string_view kHeadersFailed = "710 设置协议头失败!";
inline constexpr std::string_view kSendFailed = "711 发送请求失败!";
inline constexpr std::string_view kNoResponse = "712 服务器未响应!";
inline constexpr std::string_view kReadFailed = "713 读取数据失败!";
// Not one of the exchange's own failures: the caller asked the request to stop.
inline constexpr std::string_view kStopped = "请求已停止";

// How much of an answer a client reads unless it is told otherwise: a search result page is a few
// hundred KB. An answer beyond its client's bound fails with answerTooLargeText (common/bounded_answer.h).
inline constexpr std::size_t kMostAnswerBytes = std::size_t{32} << 20;

// What a POST of a JSON body came to.
struct JsonPostAnswer {
  int statusCode = 0;   // the HTTP status; 0 when no answer came
  std::string body;     // the answer's bytes as received
  std::string failure;  // why no whole answer came ("700" to "713", kStopped, too large); "" when one came
  std::string redirectTarget;  // the "Location" of a 3xx answer, which a post never follows
};

class HttpClient {
 public:
  // `mostAnswerBytes` bounds what one exchange reads: the body, and the response's header lines.
  explicit HttpClient(std::size_t mostAnswerBytes = kMostAnswerBytes) : mostAnswerBytes_(mostAnswerBytes) {}

  // Performs the exchange and gives the response body as UTF-8 text: converted from the charset a meta
  // tag names in the body's first 1024 bytes, or decoded as GBK when none (or GBK) is named.
  //
  // A failure from "700" to "712" puts its message into *status and gives "", leaving every other
  // output as the caller had it. A failure while reading the body ("713") keeps the bytes read so far:
  // every output is filled as usual and *status keeps the message. A 4xx or 5xx response is no
  // failure. An answer beyond the client's bound fails as a whole: *status tells so and the result is "".
  // Outputs may be null when not wanted. The same text may be passed as `cookies` and
  // `returnedCookies` to keep a cookie jar across calls.
  //
  // A CR or LF anywhere in the cookies or inside a header line (a line that begins with a blank
  // continues the one above it) gives "710" and sends nothing. A stop request abandons the exchange at
  // once, whatever it is waiting for: *status becomes kStopped, the result "", the other outputs stay.
  std::string request(const std::string& url,                  // 1: absolute http:// or https:// URL
                      int method = kGet,                       // 2: kGet .. kConnect
                      const std::string& bodyText = {},        // 3: request body, sent as GBK
                      const std::string& cookies = {},         // 4: name=value pairs joined by "; "
                      std::string* returnedCookies = nullptr,  // 5: cookies after the exchange
                      const std::string& extraHeaders = {},    // 6: header lines separated by CR LF
                      std::string* responseHeaders = nullptr,  // 7: all lines, status line first
                      bool noRedirect = false,                 // 8: true: redirects are not followed
                      const std::string& serverUser = {},      // 9: basic authentication at the server,
                      const std::string& serverPassword = {},  // 10:   used when both are given
                      const std::string& proxy = {},           // 11: host:port; empty: direct
                      const std::string& proxyUser = {},       // 12: basic authentication at the proxy,
                      const std::string& proxyPassword = {},   // 13:   used when both are given
                      int timeoutSeconds = 0,                  // 14: per phase; 0 or less: 30 s
                      std::string* redirectTarget = nullptr,   // 15: the "Location: " value
                      std::string* status = nullptr,           // 16: "200 OK" or a failure message
                      std::string* bodyBytes = nullptr,        // 17: the body exactly as received
                      bool mergeSentCookies = true,            // 18: keep sent cookies not replaced
                      bool completeHeaders = true,             // 19: add the missing default headers
                      const std::string& bodyBytesIn = {},     // 20: body bytes; win over bodyText
                      bool normaliseHeaderNames = true,        // 21: "user-agent" -> "User-Agent"
                      std::stop_token stop = {}) const;

  // POSTs `json` (UTF-8, sent as is) with "Content-Type: application/json; charset=utf-8". Each phase
  // (connecting, sending, waiting for the answer) fails after `timeoutSeconds` without progress. A
  // redirect is never followed (it would repeat the post as a GET without the body): a 3xx is the answer.
  JsonPostAnswer postJson(const std::string& url, const std::string& json, int timeoutSeconds,
                          std::stop_token stop = {}) const;

 private:
  std::size_t mostAnswerBytes_;
};

}  // namespace vidrella::net
