#pragma once
// One line of the run journal: what one attempt of one account came to. Only these fields are written,
// so nothing else of the run (cookies, the cookie file's text) can reach the journal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/publisher.h"

namespace vidrella::journal {

enum class AttemptResult {
  Published,
  Failed,
  GivenUp,
  NoVideo,
  Stopped,
  AlreadyPublished,  // the journal knew the video: not handed over, disposed of
  Submitting,        // noted just before the publish button; a later record of the attempt follows
  Unconfirmed,       // the publish button was clicked but the platform never confirmed: the video is kept
  Starting,  // noted before the video is handed to a page: nothing has gone out; a later record follows
  Skipped,   // a planned time passed too long ago to be made up: nothing was tried
};

std::string_view resultKey(AttemptResult result);
std::optional<AttemptResult> resultFromKey(std::string_view key);

struct JournalRecord {
  std::string time;  // local "YYYY-MM-DD HH:MM:SS"
  std::string cacheId;
  // The account's lasting identity; "" in records of earlier versions, which knew the account by its
  // cache id alone, and when the account's file could not be read.
  std::string identity;
  std::string nickname;
  std::string videoPath;
  std::int64_t size = -1;  // bytes; -1 when unknown
  std::string sha256;      // 64 hex digits; "" when unknown
  std::string category;
  std::string title;
  AttemptResult result = AttemptResult::Failed;
  run::FailureReason reason = run::FailureReason::None;
  std::string step;    // the step that failed
  std::string detail;  // what the page said, secrets masked
  std::vector<run::StepTime> steps;
  std::string evidence;  // the evidence folder, "" when none was written
  // The page refused the video once too often: its run passed it over from then on.
  bool passedOver = false;
  // The time of the publishing plan ("HH:MM") the attempt was for; "" outside the plan.
  std::string planned;

  std::string date() const { return time.substr(0, 10); }
  // The account whose record it is: its identity, else its cache id.
  const std::string& account() const { return identity.empty() ? cacheId : identity; }
  bool operator==(const JournalRecord&) const = default;
};

// A video a run passed over after the page refused it again and again.
struct PassedOverVideo {
  std::string time;  // of the refusal that passed it over
  std::string cacheId;
  std::string nickname;
  std::string videoPath;
  std::string sha256;
  std::string reason;  // reason key
  bool operator==(const PassedOverVideo&) const = default;
};
// Adds the record's video to `videos` when its run passed it over.
void notePassedOver(const JournalRecord& record, std::vector<PassedOverVideo>& videos);

// What an operator did through the remote console: a record of its own kind ("kind": "console") in the
// same day files, which the readers of attempts pass over.
struct ConsoleRecord {
  std::string time;     // local "YYYY-MM-DD HH:MM:SS"
  std::string cacheId;  // the account acted on, "" for none
  std::string action;   // "login", "start", "stop", "click", …
  std::string client;   // the client's address
  std::string detail;   // e.g. a refusal, "" for none

  std::string date() const { return time.substr(0, 10); }
};
inline constexpr std::string_view kConsoleRecordKind = "console";
std::string toJsonLine(const ConsoleRecord& record);
// Whether the line is a whole record of a kind other than an attempt's.
bool isOtherKindOfRecord(std::string_view line);

// The record as one line of JSON (no line break inside).
std::string toJsonLine(const JournalRecord& record);
// The record of one line; nullopt when the line is not a whole record (cut short, not JSON). A record of
// earlier versions that failed after the publish button was clicked reads as unconfirmed.
std::optional<JournalRecord> fromJsonLine(std::string_view line);

// Whether the record ends an attempt inside the publish step without the platform's answer: stopped,
// given up, or its browser went away. After a "submitting" record such an end may have gone out.
bool cutOffWhilePublishing(const JournalRecord& record);

// The result of an attempt's outcome.
AttemptResult resultOf(const run::PublishOutcome& outcome, bool hadVideo);

// `text` with what looks like a secret masked: the values of "name=value" pairs of cookie-like text and
// anything after the word "cookie". Texts from pages pass here before they are journalled.
std::string maskSecrets(std::string_view text);

}  // namespace vidrella::journal
