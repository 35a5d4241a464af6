#pragma once
// The messages the operator gets while away, and how each webhook service wants them: the body, the
// signature where the service has one, and whether its answer means the message was taken.
//
// The 通用 JSON body (for a receiver of the operator's own) is
//   {"event":"logged_out","account":"123","nickname":"...","text":"...","time":"YYYY-MM-DD HH:MM:SS"}
// with "accounts":[{"account":"123","nickname":"...","published":2,"failed":1}, ...] added to the
// message of an ended run. The signing secret is used by 钉钉 and 飞书 only.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace vidrella::notify {

enum class NotifyFormat { GenericJson, WeCom, DingTalk, Feishu };

// The combo's entries, in the order of NotifyFormat.
inline constexpr std::array<std::string_view, 4> kFormatNames = {"通用 JSON", "企业微信机器人", "钉钉机器人",
                                                                 "飞书机器人"};
std::string_view formatName(NotifyFormat format);
// nullopt for a name that is none of the entries.
std::optional<NotifyFormat> formatOfName(std::string_view name);

enum class NotifyKind {
  LoggedOut,             // an account found logged out
  QuotaUsedUp,           // an account's publishing quota is 0
  FailuresInARow,        // three attempts of one account failed one after the other
  VerificationRequired,  // the platform asks a person to prove they are one
  RunEnded,              // a run ended: each account's figures
  StoppedByFault,        // the last run did not end (the program stopped by a fault)
  RecordNotWritten,      // the run journal could not be written: the run stopped publishing
  Test,                  // the operator's test message
};
// "logged_out", "quota_used_up", "failures_in_a_row", "verification_required", "run_ended",
// "stopped_by_fault", "record_not_written", "test".
std::string_view kindKey(NotifyKind kind);

struct AccountFigures {
  std::string account;
  std::string nickname;
  int published = 0;
  int failed = 0;
  bool operator==(const AccountFigures&) const = default;
};

struct NotifyMessage {
  NotifyKind kind = NotifyKind::Test;
  std::string account;  // "" for a message about the program or the run
  std::string nickname;
  std::string text;                      // the operator's words, without time
  std::vector<AccountFigures> accounts;  // an ended run's figures
};

struct WebhookPost {
  std::string url;   // the address, with the signature in its query for 钉钉
  std::string json;  // the body
};

// The post of `message` for the service; `now` gives the message's time and the signature's timestamp.
WebhookPost webhookPost(NotifyFormat format, const std::string& address, const std::string& secret,
                        const NotifyMessage& message, Clock::TimePoint now);

// 钉钉: urlencode(base64(HMAC-SHA256(secret, timestamp + "\n" + secret))), the timestamp in milliseconds.
std::string dingTalkSign(std::string_view secret, long long timestampMs);
// 飞书: base64(HMAC-SHA256(timestamp + "\n" + secret, "")), the timestamp in seconds.
std::string feishuSign(std::string_view secret, long long timestampSeconds);

// Whether the service took the message: a 2xx answer and, for the robots, a zero error code in the body
// (errcode for 企业微信 and 钉钉, code or StatusCode for 飞书).
bool serviceAccepted(NotifyFormat format, int httpStatus, std::string_view body);

// The address as it may be printed: scheme://host/path…, without the credentials, the query (a token
// may be in it) and the last step of a long path (飞书's token is there).
std::string printableAddress(std::string_view address);

// A webhook's redirect, which a post never follows: "HTTP 302，转向 https://host/path…", the address it
// pointed to (resolved against the webhook's) printed as printableAddress prints the webhook's.
bool isRedirect(int httpStatus);
std::string redirectText(std::string_view address, int httpStatus, std::string_view location);

// Percent-encodes every byte but letters, digits and "-._~".
std::string urlEncoded(std::string_view text);

}  // namespace vidrella::notify
