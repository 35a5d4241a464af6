#pragma once
// What the practice platform checks of a publish request before it accepts the publication: the video
// and the cover are uploads of the account's own that have finished, the title fits the page's range,
// there is a description, a channel and, for a channel that has them, one of its sub-categories.

#include <string>

#include <nlohmann/json.hpp>

#include "practice/publication.h"
#include "practice/upload_registry.h"

namespace vidrella::practice {

struct CheckedPublication {
  // 0 when accepted; else the HTTP status of the refusal, with the page's words in `refusal`.
  int refusalStatus = 0;
  std::string refusal;
  Publication publication;  // when accepted: everything but its id and time
  std::string videoId;      // the uploads it takes
  std::string coverId;

  bool accepted() const { return refusalStatus == 0; }
};

class PublicationCheck {
 public:
  // Titles of `titleMinChars` to `titleMaxChars` characters, blanks around them not counted.
  PublicationCheck(const UploadRegistry& uploads, int titleMinChars, int titleMaxChars)
      : uploads_(uploads), titleMinChars_(titleMinChars), titleMaxChars_(titleMaxChars) {}

  // `request`: the publish request's JSON object, sent by the account `nickname`.
  CheckedPublication check(const nlohmann::json& request, const std::string& nickname) const;

 private:
  const UploadRegistry& uploads_;
  int titleMinChars_;
  int titleMaxChars_;
};

}  // namespace vidrella::practice
