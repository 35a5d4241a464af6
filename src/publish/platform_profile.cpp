/*
 * Converts the platform profile between its struct and a JSON file, driven by one table of keys
 * and member pointers. Loading reads the file, rejects unknown keys, then fills a default profile
 * field by field; the first problem stops it and is explained in the caller's error text. Writing
 * walks the same table, so a member added there is read, written and checked without further code,
 * and one left out of it is neither saved nor accepted.
 */
#include "publish/platform_profile.h"

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/file_util.h"
#include "common/run_paths.h"

namespace vidrella::publish {
namespace {

using Json = nlohmann::ordered_json;

// Every member of the profile with its key, once: reading, writing and checking go through this list.
struct Field {
  std::string_view key;
  // Exactly one of text and number is set in each entry; the code tests text first and otherwise
  // relies on number.
  std::string PlatformProfile::*text = nullptr;
  int PlatformProfile::*number = nullptr;
  bool mayBeMissing = false;  // added later: older files go without it and keep the default
};

const std::vector<Field>& fields() {
  // Built once, on the first call. The order of the entries is also the order of the keys in the
  // written file, because ordered_json keeps insertion order.
  static const std::vector<Field> all = {
      {"addVideoPath", &PlatformProfile::addVideoPath},
      {"firstPagePath", &PlatformProfile::firstPagePath},
      {"pageMarker", &PlatformProfile::pageMarker},
      {"nickname", &PlatformProfile::nickname},
      {"quota", &PlatformProfile::quota},
      {"progress", &PlatformProfile::progress},
      {"uploadSuccessTip", &PlatformProfile::uploadSuccessTip},
      {"processingText", &PlatformProfile::processingText},
      {"uploadSucceededText", &PlatformProfile::uploadSucceededText},
      {"titleInput", &PlatformProfile::titleInput},
      {"coverUpload", &PlatformProfile::coverUpload},
      {"coverConfirm", &PlatformProfile::coverConfirm},
      {"description", &PlatformProfile::description},
      {"categoryEntries", &PlatformProfile::categoryEntries},
      {"publishButton", &PlatformProfile::publishButton},
      {"loginForm", &PlatformProfile::loginForm, nullptr, true},
      {"verificationText", &PlatformProfile::verificationText, nullptr, true},
      {"longestTitle", nullptr, &PlatformProfile::longestTitle},
      {"firstLevelEntries", nullptr, &PlatformProfile::firstLevelEntries},
      {"publishClicks", nullptr, &PlatformProfile::publishClicks},
      {"pageTries", nullptr, &PlatformProfile::pageTries},
  };
  return all;
}

bool known(std::string_view key) {
  for (const Field& field : fields())
    if (field.key == key) return true;
  return false;
}

}  // namespace

std::string platformProfileText(const PlatformProfile& profile) {
  Json json = Json::object();
  for (const Field& field : fields()) {
    if (field.text) json[std::string(field.key)] = profile.*field.text;
    else json[std::string(field.key)] = profile.*field.number;
  }
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<PlatformProfile> parsePlatformProfile(std::string_view text, std::string& error) {
  // With exceptions switched off, malformed JSON gives a discarded value, which is no object
  // either, so both cases end in the same error.
  Json json = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!json.is_object()) {
    error = "the platform profile is not a JSON object";
    return std::nullopt;
  }
  // Unknown keys are looked for before missing ones, so a misspelt key is reported by the name the
  // operator typed and not as a lacking one.
  for (const auto& [key, value] : json.items()) {
    if (!known(key)) {
      error = "the platform profile has an unknown key \"" + key + "\"";
      return std::nullopt;
    }
  }
  PlatformProfile profile;
  for (const Field& field : fields()) {
    std::string key(field.key);
    if (!json.contains(key)) {
      // Only absence is excused: an optional key that is present with the wrong type is still an
      // error.
      if (field.mayBeMissing) continue;
      error = "the platform profile lacks the key \"" + key + "\"";
      return std::nullopt;
    }
    const Json& value = json[key];
    if (field.text && value.is_string()) {
      // An empty text is accepted. For loginForm and verificationText it switches off the matching
      // check in PageDiagnosis.
      profile.*field.text = value.get<std::string>();
    } else if (field.number && value.is_number_integer() && value.get<long long>() >= 1 &&
               value.get<long long>() <= 1000000) {
      // The range was checked as long long first, so the value fits an int. 0, 1000001 and 3.0 are
      // all refused, the last because it is not stored as an integer.
      profile.*field.number = value.get<int>();
    } else {
      error = "the platform profile's key \"" + key + "\" must be " +
              (field.text ? std::string("a text") : std::string("a whole number from 1"));
      return std::nullopt;
    }
  }
  return profile;
}

std::optional<PlatformProfile> loadPlatformProfile(const std::string& runDir, std::string& error) {
  std::string path = files::joinPath(run_paths::dataFolder(runDir), std::string(kPlatformProfileFile));
  std::error_code ec;
  // No file means the built-in defaults, not an error. An existence check that itself fails
  // returns false and ends here too.
  if (!std::filesystem::exists(files::toFsPath(path), ec)) return PlatformProfile{};
  std::optional<std::string> text = files::readFile(path);
  if (!text) {
    error = "the platform profile " + path + " cannot be read";
    return std::nullopt;
  }
  std::optional<PlatformProfile> profile = parsePlatformProfile(*text, error);
  // The parser knows nothing of files, so the path is put in front of its reason here.
  if (!profile) error = path + ": " + error;
  return profile;
}

}  // namespace vidrella::publish
