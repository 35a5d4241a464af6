#pragma once
// One publication accepted by the practice platform, as its ledger keeps it.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vidrella::practice {

struct PublishedFile {
  std::string name;  // the file name the browser sent
  std::uint64_t size = 0;
  std::string sha256;  // 64 lowercase hex digits
  bool operator==(const PublishedFile&) const = default;
};

struct Publication {
  std::int64_t id = 0;
  std::string nickname;
  std::string title;
  std::string description;
  int channelId = 0;
  std::string channel;   // first-level category name
  int categoryId = 0;    // 0 for a channel without sub-categories
  std::string category;  // second-level category name, "" when there is none
  PublishedFile cover;
  PublishedFile video;
  std::string time;           // local time "YYYY-MM-DD HH:MM:SS"
  std::int64_t unixTime = 0;  // seconds since 1970-01-01 UTC
  bool operator==(const Publication&) const = default;
};

nlohmann::ordered_json toJson(const Publication& publication);
// Missing members read as empty values.
Publication publicationFromJson(const nlohmann::json& json);

}  // namespace vidrella::practice
