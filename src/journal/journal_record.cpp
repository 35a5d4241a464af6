#include "journal/journal_record.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "common/text.h"
#include "run/publish_steps.h"

namespace vidrella::journal {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::pair<AttemptResult, std::string_view> kResults[] = {
    {AttemptResult::Published, "published"},   {AttemptResult::Failed, "failed"},
    {AttemptResult::GivenUp, "given_up"},      {AttemptResult::NoVideo, "no_video"},
    {AttemptResult::Stopped, "stopped"},       {AttemptResult::AlreadyPublished, "already_published"},
    {AttemptResult::Submitting, "submitting"}, {AttemptResult::Unconfirmed, "unconfirmed"},
    {AttemptResult::Starting, "starting"},     {AttemptResult::Skipped, "skipped"},
};

constexpr std::size_t kLongestDetail = 500;

// Gives `otherwise` for a missing key and for a value of another type, so get() is not reached
// with a mismatch that would throw. A number written as 5.0 is not an integer and counts as a
// mismatch.
template <class T>
T member(const Json& json, const char* key, T otherwise) {
  auto it = json.find(key);
  if (it == json.end()) return otherwise;
  if constexpr (std::is_same_v<T, std::string>) {
    return it->is_string() ? it->template get<std::string>() : otherwise;
  } else {
    return it->is_number_integer() ? it->template get<T>() : otherwise;
  }
}

// Earlier versions wrote "failed" for a publish button that was clicked without the platform's answer;
// those reasons came only after a click.
bool clickedWithoutAnswer(const JournalRecord& r) {
  return r.result == AttemptResult::Failed && r.step == run::steps::kSubmitPublication &&
         (r.reason == run::FailureReason::FirstPageNotReached || r.reason == run::FailureReason::Dialog);
}

}  // namespace

std::string_view resultKey(AttemptResult result) {
  for (const auto& [r, key] : kResults)
    if (r == result) return key;
  return "";
}

std::optional<AttemptResult> resultFromKey(std::string_view key) {
  for (const auto& [r, k] : kResults)
    if (k == key) return r;
  return std::nullopt;
}

bool cutOffWhilePublishing(const JournalRecord& record) {
  return record.step == run::steps::kSubmitPublication &&
         (record.result != AttemptResult::Failed || record.reason == run::FailureReason::BrowserGone);
}

AttemptResult resultOf(const run::PublishOutcome& outcome, bool hadVideo) {
  if (!hadVideo) return AttemptResult::NoVideo;
  if (outcome.published) return AttemptResult::Published;
  if (outcome.unconfirmed) return AttemptResult::Unconfirmed;
  switch (outcome.reason) {
    case run::FailureReason::Stopped:
    case run::FailureReason::RecordNotWritten:  // the run stopped before anything went out
      return AttemptResult::Stopped;
    case run::FailureReason::GivenUp:
      return AttemptResult::GivenUp;
    case run::FailureReason::AlreadyPublished:
      return AttemptResult::AlreadyPublished;
    default:
      return AttemptResult::Failed;
  }
}

std::string maskSecrets(std::string_view input) {
  std::string text(input);
  // Everything after the word "cookie" (any case) is taken for the cookie's text.
  std::size_t cookie = text::findNoCase(text, "cookie");
  // "Bad Cookie: a=1" becomes "Bad cookie…".
  if (cookie != std::string::npos) text = text.substr(0, cookie) + "cookie…";
  // "name=value; name=value" is a cookie string: the values go.
  if (text.find(';') != std::string::npos) {
    // "sid=abc; uid=7" becomes "sid=…; uid=…". A value runs to the next semicolon or white space,
    // so a further "=" inside it disappears too. Text without a semicolon, such as "code=5", is
    // left alone.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] != '=') {
        out.push_back(text[i++]);
        continue;
      }
      out += "=…";
      std::size_t end = text.find_first_of("; \t\r\n", i + 1);
      i = end == std::string::npos ? text.size() : end;
    }
    text = std::move(out);
  }
  // The limit is in bytes, the cut in characters: 500 / 3 = 166, and 166 three-byte characters
  // take 498 bytes.
  if (text.size() > kLongestDetail) text = text::leftChars(text, kLongestDetail / 3) + "…";
  return text;
}

std::string toJsonLine(const JournalRecord& r) {
  Json steps = Json::object();
  for (const auto& s : r.steps) steps[s.step] = s.milliseconds;
  Json json = {{"time", r.time},
               {"id", r.cacheId},
               {"identity", r.identity},
               {"nickname", r.nickname},
               {"video", r.videoPath},
               {"size", r.size},
               {"sha256", r.sha256},
               {"category", r.category},
               {"title", r.title},
               {"result", resultKey(r.result)},
               {"reason", run::reasonKey(r.reason)},
               {"step", r.step},
               {"detail", r.detail},
               {"steps", steps},
               {"evidence", r.evidence}};
  // Written only when set, so the records of other attempts keep their shape.
  if (r.passedOver) json["passed_over"] = true;
  if (!r.planned.empty()) json["planned"] = r.planned;
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string toJsonLine(const ConsoleRecord& r) {
  const Json json = {{"time", r.time},     {"kind", kConsoleRecordKind}, {"id", r.cacheId},
                     {"action", r.action}, {"client", r.client},         {"detail", maskSecrets(r.detail)}};
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool isOtherKindOfRecord(std::string_view line) {
  const Json json = Json::parse(line, nullptr, false);
  return json.is_object() && json.contains("kind") && json["kind"].is_string();
}

std::optional<JournalRecord> fromJsonLine(std::string_view line) {
  Json json = Json::parse(line, nullptr, false);
  if (json.is_discarded() || !json.is_object() || json.contains("kind")) return std::nullopt;
  auto result = resultFromKey(member<std::string>(json, "result", ""));
  if (!result || member<std::string>(json, "id", "").empty()) return std::nullopt;
  JournalRecord r;
  r.time = member<std::string>(json, "time", "");
  r.cacheId = member<std::string>(json, "id", "");
  r.identity = member<std::string>(json, "identity", "");
  r.nickname = member<std::string>(json, "nickname", "");
  r.videoPath = member<std::string>(json, "video", "");
  r.size = member<std::int64_t>(json, "size", -1);
  r.sha256 = member<std::string>(json, "sha256", "");
  r.category = member<std::string>(json, "category", "");
  r.title = member<std::string>(json, "title", "");
  r.result = *result;
  r.reason = run::reasonFromKey(member<std::string>(json, "reason", "")).value_or(run::FailureReason::None);
  r.step = member<std::string>(json, "step", "");
  r.detail = member<std::string>(json, "detail", "");
  if (auto steps = json.find("steps"); steps != json.end() && steps->is_object())
    for (const auto& [name, ms] : steps->items())
      if (ms.is_number_integer()) r.steps.push_back({name, ms.get<long long>()});
  r.evidence = member<std::string>(json, "evidence", "");
  if (auto passedOver = json.find("passed_over"); passedOver != json.end() && passedOver->is_boolean())
    r.passedOver = passedOver->get<bool>();
  r.planned = member<std::string>(json, "planned", "");
  if (clickedWithoutAnswer(r)) r.result = AttemptResult::Unconfirmed;
  return r;
}

void notePassedOver(const JournalRecord& record, std::vector<PassedOverVideo>& videos) {
  if (!record.passedOver) return;
  videos.push_back({record.time, record.cacheId, record.nickname, record.videoPath, record.sha256,
                    std::string(run::reasonKey(record.reason))});
}

}  // namespace vidrella::journal
