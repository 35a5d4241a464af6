/*
 * Converts a platform profile to and from JSON text, driven by one table that ties a key to a
 * pointer to member. Loading a run's profile reads its file and hands the text to the parser,
 * which refuses unknown keys first and then fills a default profile field by field. Writing and
 * the selector listing walk the same table, so they share its order. Failures come back as nullopt
 * with a message in the caller's error string.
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
  // Exactly one of the three member pointers is set per entry. Code that uses an entry tests text,
  // then list, and takes number as what remains.
  std::string_view key;
  std::string PlatformProfile::*text = nullptr;
  int PlatformProfile::*number = nullptr;
  std::vector<std::string> PlatformProfile::*list = nullptr;  // a path or selector list
  bool mayBeMissing = false;  // added later: older files go without it and keep the default
  bool selector = false;      // a selector list (the health check reports which entry matched)
};

Field text(std::string_view key, std::string PlatformProfile::*member, bool mayBeMissing = false) {
  return {key, member, nullptr, nullptr, mayBeMissing};
}
// Numbers have no mayBeMissing argument, so a file without one of them is refused.
Field number(std::string_view key, int PlatformProfile::*member) {
  return {key, nullptr, member};
}
Field paths(std::string_view key, PathList PlatformProfile::*member, bool mayBeMissing = false) {
  return {key, nullptr, nullptr, member, mayBeMissing};
}
// Path and selector lists have the same C++ type; only the last flag tells them apart.
Field selectors(std::string_view key, SelectorList PlatformProfile::*member, bool mayBeMissing = false) {
  return {key, nullptr, nullptr, member, mayBeMissing, true};
}

// A new profile member needs an entry here, or its key is refused as unknown and its value is
// never written. The table is built on the first call and shared afterwards.
const std::vector<Field>& fields() {
  static const std::vector<Field> all = {
      paths("addVideoPath", &PlatformProfile::addVideoPath),
      paths("firstPagePath", &PlatformProfile::firstPagePath),
      paths("loginPath", &PlatformProfile::loginPath, true),
      text("pageMarker", &PlatformProfile::pageMarker),
      selectors("nickname", &PlatformProfile::nickname),
      selectors("quota", &PlatformProfile::quota),
      selectors("progress", &PlatformProfile::progress),
      selectors("uploadSuccessTip", &PlatformProfile::uploadSuccessTip),
      text("processingText", &PlatformProfile::processingText),
      text("uploadSucceededText", &PlatformProfile::uploadSucceededText),
      selectors("videoInput", &PlatformProfile::videoInput, true),
      selectors("titleInput", &PlatformProfile::titleInput),
      selectors("coverUpload", &PlatformProfile::coverUpload),
      selectors("coverConfirm", &PlatformProfile::coverConfirm),
      selectors("description", &PlatformProfile::description),
      selectors("categoryEntries", &PlatformProfile::categoryEntries),
      selectors("publishButton", &PlatformProfile::publishButton),
      selectors("loginForm", &PlatformProfile::loginForm, true),
      text("verificationText", &PlatformProfile::verificationText, true),
      number("longestTitle", &PlatformProfile::longestTitle),
      number("firstLevelEntries", &PlatformProfile::firstLevelEntries),
      number("publishClicks", &PlatformProfile::publishClicks),
      number("pageTries", &PlatformProfile::pageTries),
  };
  return all;
}

bool known(std::string_view key) {
  for (const Field& field : fields())
    if (field.key == key) return true;
  return false;
}

// A single text (as earlier versions wrote every path and selector) or a non-empty list of texts.
std::optional<std::vector<std::string>> listOf(const Json& value) {
  // A single text becomes a list of one: "strong" reads the same as ["strong"].
  if (value.is_string()) return std::vector<std::string>{value.get<std::string>()};
  if (!value.is_array() || value.empty()) return std::nullopt;
  std::vector<std::string> list;
  for (const Json& entry : value) {
    // One entry that is not a text refuses the whole list, so no shortened list gets through.
    if (!entry.is_string()) return std::nullopt;
    list.push_back(entry.get<std::string>());
  }
  return list;
}

// Reads one field's value into the profile; false when it has the wrong type.
bool read(const Field& field, const Json& value, PlatformProfile& profile) {
  if (field.text) {
    if (!value.is_string()) return false;
    profile.*field.text = value.get<std::string>();
  } else if (field.list) {
    std::optional<std::vector<std::string>> list = listOf(value);
    if (!list) return false;
    profile.*field.list = std::move(*list);
  } else {
    // The range is checked as long long before the value is narrowed to int: 1 and 1000000 pass, 0
    // and 1000001 do not. 30.0 and "30" fail the integer test.
    if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 1000000)
      return false;
    profile.*field.number = value.get<int>();
  }
  return true;
}

// Must test the pointers in the same order as read(), so that the message describes the check that
// failed.
std::string expected(const Field& field) {
  if (field.text) return "a text";
  if (field.list) return "a text or a non-empty list of texts";
  return "a whole number from 1";
}

}  // namespace

// The entries refer to the lists inside the given profile, so the profile must outlive the result.
std::vector<NamedSelectors> selectorLists(const PlatformProfile& profile) {
  std::vector<NamedSelectors> named;
  for (const Field& field : fields())
    if (field.selector) named.push_back({field.key, profile.*field.list});
  return named;
}

PlatformAddress platformAddress(const PlatformProfile& profile, std::string base) {
  PlatformAddress address{std::move(base)};
  address.addVideoPaths = profile.addVideoPath;
  address.firstPagePaths = profile.firstPagePath;
  address.loginPaths = profile.loginPath;
  return address;
}

std::string platformProfileText(const PlatformProfile& profile) {
  // An ordered object keeps keys as inserted, so the text follows the table's order.
  Json json = Json::object();
  for (const Field& field : fields()) {
    if (field.text)
      json[std::string(field.key)] = profile.*field.text;
    else if (field.list)
      json[std::string(field.key)] = profile.*field.list;
    else
      json[std::string(field.key)] = profile.*field.number;
  }
  // Non-ASCII text stays readable instead of being escaped, and invalid UTF-8 is replaced where
  // the default handler would throw.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<PlatformProfile> parsePlatformProfile(std::string_view text, std::string& error) {
  // With exceptions off, broken JSON yields a discarded value, which is not an object either, so
  // one check covers both cases.
  Json json = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!json.is_object()) {
    error = "the platform profile is not a JSON object";
    return std::nullopt;
  }
  // Without this pass, a misspelled optional key such as "loginPaths" would go unnoticed and
  // loginPath would keep its default.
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
      // Only an absent key keeps the default; a key present with null goes on to read() and is
      // refused.
      if (field.mayBeMissing) continue;
      error = "the platform profile lacks the key \"" + key + "\"";
      return std::nullopt;
    }
    if (!read(field, json[key], profile)) {
      error = "the platform profile's key \"" + key + "\" must be " + expected(field);
      return std::nullopt;
    }
  }
  return profile;
}

std::optional<PlatformProfile> loadPlatformProfile(const std::string& runDir, std::string& error) {
  std::string path = files::joinPath(run_paths::dataFolder(runDir), std::string(kPlatformProfileFile));
  std::error_code ec;
  // No file is a normal case: the defaults are returned and error is left as it was.
  if (!std::filesystem::exists(files::toFsPath(path), ec)) return PlatformProfile{};
  std::optional<std::string> text = files::readFile(path);
  if (!text) {
    error = "the platform profile " + path + " cannot be read";
    return std::nullopt;
  }
  std::optional<PlatformProfile> profile = parsePlatformProfile(*text, error);
  // Puts the file's path before the parser's message, which names only the key or the fault.
  if (!profile) error = path + ": " + error;
  return profile;
}

}  // namespace vidrella::publish
