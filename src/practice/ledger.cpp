/*
 * Keeps publications in a vector that is mirrored in a JSON file. The constructor loads the file
 * once and either accepts it whole or records a problem that blocks later additions. An addition
 * takes the next id, appends in memory and rewrites the complete file, while the queries copy,
 * count or format the vector under the same mutex. The conversion helpers turn a missing or
 * mistyped field into an empty or zero value, so within an entry object the id alone decides
 * whether it is accepted.
 */
#include "practice/ledger.h"

#include <algorithm>
#include <limits>

#include "common/clock.h"
#include "common/file_util.h"

namespace vidrella::practice {
namespace {

std::string textOf(const nlohmann::json& json, const char* key) {
  const auto it = json.find(key);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <typename Number>
Number numberOf(const nlohmann::json& json, const char* key) {
  const auto it = json.find(key);
  return it != json.end() && it->is_number() ? it->get<Number>() : Number{};
}

nlohmann::ordered_json fileJson(const PublishedFile& file) {
  return {{"name", file.name}, {"size", file.size}, {"sha256", file.sha256}};
}

PublishedFile fileFromJson(const nlohmann::json& json) {
  PublishedFile file;
  if (!json.is_object()) return file;
  file.name = textOf(json, "name");
  file.size = numberOf<std::uint64_t>(json, "size");
  file.sha256 = textOf(json, "sha256");
  return file;
}

}  // namespace

std::string dumpJson(const nlohmann::ordered_json& json) {
  // The false keeps non-ASCII text as UTF-8 instead of escaping it; the replace handler puts
  // U+FFFD for invalid bytes where the default would throw.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string localDate(std::chrono::system_clock::time_point at) {
  return formatLocalTime(at, "%Y-%m-%d");
}
std::string localDateTime(std::chrono::system_clock::time_point at) {
  return formatLocalTime(at, "%Y-%m-%d %H:%M:%S");
}

nlohmann::ordered_json toJson(const Publication& p) {
  return {{"id", p.id},
          {"nickname", p.nickname},
          {"title", p.title},
          {"description", p.description},
          {"channelId", p.channelId},
          {"channel", p.channel},
          {"categoryId", p.categoryId},
          {"category", p.category},
          {"cover", fileJson(p.cover)},
          {"video", fileJson(p.video)},
          {"time", p.time},
          {"unixTime", p.unixTime}};
}

Publication publicationFromJson(const nlohmann::json& json) {
  Publication p;
  if (!json.is_object()) return p;
  p.id = numberOf<std::int64_t>(json, "id");
  p.nickname = textOf(json, "nickname");
  p.title = textOf(json, "title");
  p.description = textOf(json, "description");
  p.channelId = numberOf<int>(json, "channelId");
  p.channel = textOf(json, "channel");
  p.categoryId = numberOf<int>(json, "categoryId");
  p.category = textOf(json, "category");
  if (json.contains("cover")) p.cover = fileFromJson(json["cover"]);
  if (json.contains("video")) p.video = fileFromJson(json["video"]);
  p.time = textOf(json, "time");
  p.unixTime = numberOf<std::int64_t>(json, "unixTime");
  return p;
}

PublicationLedger::PublicationLedger(std::string path) : path_(std::move(path)) {
  files::ReadProblem readProblem = files::ReadProblem::None;
  const auto text = files::readRegularFile(path_, UINT64_MAX, &readProblem);
  if (!text) {
    // A missing file is a normal first start and leaves problem_ empty, so additions work; any
    // other read failure blocks them, which keeps add() from replacing the existing file.
    if (readProblem != files::ReadProblem::Missing) problem_ = "练习平台的发布记录 " + path_ + " 无法读取";
    return;
  }
  // read() may have stored entries before it met a bad one, so the partial result is dropped.
  if (!read(*text)) {
    publications_.clear();
    lastId_ = 0;
    problem_ = "练习平台的发布记录 " + path_ + " 不是本程序的记录文件，未改动；请移走它后再开启练习平台";
  }
}

// Takes the file's publications when it is a ledger of ours.
bool PublicationLedger::read(const std::string& text) {
  // With exceptions off, text that does not parse gives a discarded value, which is no array.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_array()) return false;
  for (const auto& entry : json) {
    if (!entry.is_object()) return false;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_number_integer() || id->get<std::int64_t>() < 1) return false;
    publications_.push_back(publicationFromJson(entry));
    // Ids need not be in order in the file: 3, 7, 5 leaves lastId_ at 7, so the next addition gets
    // 8.
    lastId_ = std::max(lastId_, publications_.back().id);
  }
  return true;
}

bool PublicationLedger::add(Publication& publication) {
  std::lock_guard lock(mutex_);
  // The limit check comes before the increment because signed overflow is undefined.
  if (!problem_.empty() || lastId_ == std::numeric_limits<std::int64_t>::max()) return false;
  // The id is also written to the caller's object, and it stays used if the file write below
  // fails.
  publication.id = ++lastId_;
  publications_.push_back(publication);
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& p : publications_) array.push_back(toJson(p));
  return files::writeFileAtomically(path_, dumpJson(array));
}

std::vector<Publication> PublicationLedger::all() const {
  std::lock_guard lock(mutex_);
  return publications_;
}

std::vector<Publication> PublicationLedger::of(const std::string& nickname) const {
  std::lock_guard lock(mutex_);
  std::vector<Publication> out;
  for (const auto& p : publications_)
    if (p.nickname == nickname) out.push_back(p);
  return out;
}

int PublicationLedger::countOnDay(const std::string& nickname,
                                  std::chrono::system_clock::time_point now) const {
  // Days are compared as local date text made from unixTime, so the stored time text plays no
  // part.
  const std::string day = localDate(now);
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& p : publications_)
    if (p.nickname == nickname && localDate(std::chrono::system_clock::from_time_t(p.unixTime)) == day)
      ++count;
  return count;
}

std::string PublicationLedger::toJsonText() const {
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& p : publications_) array.push_back(toJson(p));
  return dumpJson(array);
}

}  // namespace vidrella::practice
