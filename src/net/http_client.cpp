// What every transfer shares: the inputs copied and checked, the header lines, and the response turned
// into the outputs (status, cookies, redirect target, decoded body).

#include "net/http_client.h"

#include <algorithm>

#include "common/text.h"
#include "net/charset.h"
#include "net/cookies.h"
#include "net/exchange.h"
#include "net/request_headers.h"

namespace vidrella::net {
namespace {

constexpr int kDefaultTimeoutSeconds = 30;
// Longer limits are cut to this, so that the limit in milliseconds fits a 32-bit integer (about 24 days).
constexpr int kMaxTimeoutSeconds = 2'147'483;

bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// "HTTP/1.1 200 OK" gives "200 OK".
std::string statusOf(std::string_view headers) {
  // The length of "HTTP/1.1 ", so a version of three characters is assumed. Text of 9 characters
  // or fewer has no status and gives "".
  constexpr std::size_t kCodeStart = 9;
  if (headers.size() <= kCodeStart) return {};
  std::size_t end = headers.find("\r\n", kCodeStart);
  return std::string(headers.substr(kCodeStart, end == std::string_view::npos ? end : end - kCodeStart));
}

}  // namespace

ExchangeResult exchangeFailure(std::string_view message) {
  ExchangeResult result;
  result.failure = std::string(message);
  return result;
}

std::string_view methodName(int method) {
  switch (method) {
    case kPost:
      return "POST";
    case kHead:
      return "HEAD";
    case kPut:
      return "PUT";
    case kOptions:
      return "OPTIONS";
    case kDelete:
      return "DELETE";
    case kTrace:
      return "TRACE";
    case kConnect:
      return "CONNECT";
    default:
      return "GET";
  }
}

std::optional<std::vector<std::string>> requestHeaderLines(const RequestInput& in) {
  // Checked before the header text is built, because afterwards it would be too late: cookies of
  // "a=1", CR LF and "X: y" could split into a second line that passes for a proper header.
  if (hasLineBreak(in.cookies)) return std::nullopt;
  std::string text = buildRequestHeaders(in.extraHeaders, in.cookies,
                                         HeaderOptions{.method = in.method,
                                                       .completeHeaders = in.completeHeaders,
                                                       .normaliseNames = in.normaliseHeaderNames});
  std::vector<std::string> lines;
  std::size_t start = 0;
  // After the last line `start` becomes size + 2 and the loop ends. Text that ends in CR LF brings
  // one more round with an empty line, which is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    // CR LF pairs are already split away, so hasLineBreak finds a lone CR or LF here. One bad line
    // rejects the whole set rather than being left out.
    if (line.find(':') == std::string::npos || hasLineBreak(line) || line.front() == ' ' ||
        line.front() == '\t')
      return std::nullopt;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string HttpClient::request(const std::string& url, int method, const std::string& bodyText,
                                const std::string& cookies, std::string* returnedCookies,
                                const std::string& extraHeaders, std::string* responseHeaders,
                                bool noRedirect, const std::string& serverUser,
                                const std::string& serverPassword, const std::string& proxy,
                                const std::string& proxyUser, const std::string& proxyPassword,
                                int timeoutSeconds, std::string* redirectTarget, std::string* status,
                                std::string* bodyBytes, bool mergeSentCookies, bool completeHeaders,
                                const std::string& bodyBytesIn, bool normaliseHeaderNames,
                                std::stop_token stop) const {
  // Every input is copied before any output is written: the caller may pass one text as both.
  const RequestInput in{
      .url = url,
      .method = method,
      .body = bodyBytesIn.empty() ? text::toGbk(bodyText) : bodyBytesIn,
      .cookies = cookies,
      .extraHeaders = extraHeaders,
      .noRedirect = noRedirect,
      .serverUser = serverUser,
      .serverPassword = serverPassword,
      .proxy = proxy,
      .proxyUser = proxyUser,
      .proxyPassword = proxyPassword,
      .timeoutSeconds =
          timeoutSeconds >= 1 ? std::min(timeoutSeconds, kMaxTimeoutSeconds) : kDefaultTimeoutSeconds,
      .completeHeaders = completeHeaders,
      .normaliseHeaderNames = normaliseHeaderNames,
      .mostAnswerBytes = mostAnswerBytes_,
  };

  ExchangeResult result = transfer(in, std::move(stop));
  if (result.failure) {
    if (status) *status = *result.failure;
    return {};
  }

  if (responseHeaders) *responseHeaders = result.headers;
  if (status) *status = result.readFailed ? std::string(kReadFailed) : statusOf(result.headers);
  ResponseHeaderFacts facts = scanResponseHeaders(result.headers);
  if (redirectTarget && facts.location) *redirectTarget = *facts.location;
  if (returnedCookies)
    *returnedCookies =
        mergeSentCookies && !in.cookies.empty() ? mergeCookies(in.cookies, facts.cookies) : facts.cookies;
  if (bodyBytes) *bodyBytes = result.body;
  return bodyToText(result.body);
}

JsonPostAnswer HttpClient::postJson(const std::string& url, const std::string& json, int timeoutSeconds,
                                    std::stop_token stop) const {
  JsonPostAnswer answer;
  std::string headers;
  std::string status;
  request(url, kPost, {}, {}, nullptr, "Content-Type: application/json; charset=utf-8", &headers, true, {},
          {}, {}, {}, {}, timeoutSeconds, &answer.redirectTarget, &status, &answer.body, true, true, json,
          true, std::move(stop));
  if (headers.empty() || status == kReadFailed) {
    answer.failure = status;
    return answer;
  }
  answer.statusCode = static_cast<int>(text::leadingNumber(statusOf(headers)));
  return answer;
}

}  // namespace vidrella::net
