#include "notify/notify_format.h"

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/hmac.h"
#include "common/web_address.h"

namespace vidrella::notify {
namespace {

using nlohmann::json;

constexpr std::string_view kTitle = "【Vidrella】";

long long epochMilliseconds(Clock::TimePoint time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::string robotText(const NotifyMessage& message, const std::string& time) {
  return std::string(kTitle) + message.text + "（" + time + "）";
}

json genericBody(const NotifyMessage& message, const std::string& time) {
  json body = {{"event", kindKey(message.kind)},
               {"account", message.account},
               {"nickname", message.nickname},
               {"text", message.text},
               {"time", time}};
  if (message.kind == NotifyKind::RunEnded) {
    // Set before the loop, so an ended run without accounts still sends an empty array instead of
    // leaving the member out.
    body["accounts"] = json::array();
    for (const AccountFigures& figures : message.accounts)
      body["accounts"].push_back({{"account", figures.account},
                                  {"nickname", figures.nickname},
                                  {"published", figures.published},
                                  {"failed", figures.failed}});
  }
  return body;
}

// A number member of a JSON object, nullopt when there is none.
std::optional<long long> numberMember(const json& object, const char* name) {
  // The caller has already checked that this is an object. A member of another type, such as the
  // text "0", counts as absent, and nullopt never equals 0, so an answer without a proper code is
  // not taken for success.
  auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<long long>();
}

// The authority's end in an absolute address: the first "/", "?" or "#" after "scheme://".
std::size_t authorityEnd(std::string_view address) {
  std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos) return std::string_view::npos;
  std::size_t end = address.find_first_of("/?#", schemeEnd + 3);
  return end == std::string_view::npos ? address.size() : end;
}

// A Location as the absolute address it names, relative to `address`.
std::string resolvedLocation(std::string_view address, std::string_view location) {
  const std::size_t originEnd = authorityEnd(address);
  if (location.find("://") != std::string_view::npos || originEnd == std::string_view::npos)
    return std::string(location);
  if (location.starts_with("//"))
    return std::string(address.substr(0, address.find("://") + 1)) + std::string(location);
  if (location.starts_with("/")) return std::string(address.substr(0, originEnd)) + std::string(location);
  std::string_view path = address.substr(0, address.find_first_of("?#", originEnd));
  std::size_t lastSlash = path.rfind('/');
  std::string base = lastSlash == std::string_view::npos || lastSlash < originEnd
                         ? std::string(path) + "/"
                         : std::string(path.substr(0, lastSlash + 1));
  return base + std::string(location);
}

}  // namespace

// The enum value is the index into kFormatNames, so both must keep the same order; formatOfName()
// relies on it in the other direction.
std::string_view formatName(NotifyFormat format) {
  return kFormatNames[static_cast<std::size_t>(format)];
}

std::optional<NotifyFormat> formatOfName(std::string_view name) {
  for (std::size_t i = 0; i < kFormatNames.size(); ++i)
    if (kFormatNames[i] == name) return static_cast<NotifyFormat>(i);
  return std::nullopt;
}

std::string_view kindKey(NotifyKind kind) {
  switch (kind) {
    case NotifyKind::LoggedOut:
      return "logged_out";
    case NotifyKind::QuotaUsedUp:
      return "quota_used_up";
    case NotifyKind::FailuresInARow:
      return "failures_in_a_row";
    case NotifyKind::VerificationRequired:
      return "verification_required";
    case NotifyKind::RunEnded:
      return "run_ended";
    case NotifyKind::StoppedByFault:
      return "stopped_by_fault";
    case NotifyKind::RecordNotWritten:
      return "record_not_written";
    case NotifyKind::Test:
      return "test";
  }
  return "test";
}

std::string urlEncoded(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  // Read as unsigned because a negative char would give a negative index into kDigits. '+' is 0x2B
  // and becomes "%2B"; a character of three UTF-8 bytes becomes three such groups.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kDigits[c >> 4];
      encoded += kDigits[c & 0xf];
    }
  }
  return encoded;
}

// The secret is both the HMAC key and part of the signed text. Base64 may contain '+', '/' and
// '=', which have meanings of their own in a query, hence the percent-encoding.
std::string dingTalkSign(std::string_view secret, long long timestampMs) {
  std::string stringToSign = std::to_string(timestampMs) + "\n" + std::string(secret);
  return urlEncoded(base64Encoded(hmacSha256(secret, stringToSign)));
}

// Here timestamp and secret together form the key and the signed text is empty. The result goes
// into the JSON body, so it is not percent-encoded.
std::string feishuSign(std::string_view secret, long long timestampSeconds) {
  return base64Encoded(hmacSha256(std::to_string(timestampSeconds) + "\n" + std::string(secret), ""));
}

WebhookPost webhookPost(NotifyFormat format, const std::string& address, const std::string& secret,
                        const NotifyMessage& message, Clock::TimePoint now) {
  const std::string time = formatLocalTime(now, "%Y-%m-%d %H:%M:%S");
  const long long ms = epochMilliseconds(now);
  WebhookPost post{address, {}};
  json body;
  switch (format) {
    case NotifyFormat::GenericJson:
      body = genericBody(message, time);
      break;
    case NotifyFormat::WeCom:
      body = {{"msgtype", "text"}, {"text", {{"content", robotText(message, time)}}}};
      break;
    case NotifyFormat::DingTalk:
      body = {{"msgtype", "text"}, {"text", {{"content", robotText(message, time)}}}};
      if (!secret.empty()) {
        // An address that already has a query, such as one ending in "?access_token=x", is
        // continued with "&"; one without gets "?". The same ms goes into the URL and the
        // signature, as the service recomputes one from the other.
        post.url += address.find('?') == std::string::npos ? "?" : "&";
        post.url += "timestamp=" + std::to_string(ms) + "&sign=" + dingTalkSign(secret, ms);
      }
      break;
    case NotifyFormat::Feishu:
      body = {{"msg_type", "text"}, {"content", {{"text", robotText(message, time)}}}};
      if (!secret.empty()) {
        // Whole seconds, the fraction dropped: 1700000000123 ms gives 1700000000. The field and
        // the signature must use this same value.
        const long long seconds = ms / 1000;
        body["timestamp"] = std::to_string(seconds);
        body["sign"] = feishuSign(secret, seconds);
      }
      break;
  }
  // Text that is not valid UTF-8 (a nickname read from a broken file) is replaced, never thrown about.
  post.json = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return post;
}

bool serviceAccepted(NotifyFormat format, int httpStatus, std::string_view body) {
  if (httpStatus < 200 || httpStatus > 299) return false;
  if (format == NotifyFormat::GenericJson) return true;
  // Parsing without exceptions: a body that is not JSON gives a discarded value, which is no
  // object and so counts as a refusal. A 200 answer with {"errcode":1} is refused as well, because
  // the robots' verdict is in the body.
  json answer = json::parse(body, nullptr, false);
  if (!answer.is_object()) return false;
  if (format == NotifyFormat::Feishu)
    return numberMember(answer, "code") == 0 || numberMember(answer, "StatusCode") == 0;
  return numberMember(answer, "errcode") == 0;
}

bool isRedirect(int httpStatus) {
  return httpStatus >= 300 && httpStatus <= 399;
}

std::string redirectText(std::string_view address, int httpStatus, std::string_view location) {
  std::string text = "HTTP " + std::to_string(httpStatus) + "，";
  if (location.empty()) return text + "转向，未给出地址";
  return text + "转向 " + printableAddress(resolvedLocation(address, location));
}

std::string printableAddress(std::string_view address) {
  constexpr std::size_t kLongStep = 8;
  const std::optional<WebAddress> parts = WebAddress::parse(address);
  if (!parts) return "…";
  // The scheme as written: a printed address that is the whole address is shown without an ellipsis.
  const std::string_view scheme = address.substr(0, address.find("://") + 3);
  if (parts->hostFault != HostFault::None) return std::string(scheme) + "…";
  std::string_view path = parts->path;
  if (std::size_t slash = path.rfind('/');
      slash != std::string_view::npos && path.size() - slash - 1 > kLongStep)
    path = path.substr(0, slash + 1 + kLongStep / 2);
  std::string printed = std::string(scheme) + parts->authority() + std::string(path);
  return printed == address ? printed : printed + "…";
}

}  // namespace vidrella::notify
