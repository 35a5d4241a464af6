#include "json/json_document.h"

#include <cmath>

#include <charconv>
#include <limits>
#include <unordered_map>
#include <vector>

#include "common/file_util.h"
#include "common/text.h"

namespace vidrella {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One step of a "//" path: a member name and an optional 1-based position.
struct PathStep {
  std::string_view name;
  int position = 0;  // 0: no position
  bool valid = true;
};

// "items[3]" gives the name "items" and position 3, and "items" gives position 0. "items[3",
// "items[3]x", "items[]" and "items[0]" are invalid: the bracket must close the segment and hold a
// whole number from 1 up.
PathStep parseStep(std::string_view segment) {
  PathStep step;
  std::size_t open = segment.find('[');
  if (open == std::string_view::npos) {
    step.name = segment;
    return step;
  }
  step.name = segment.substr(0, open);
  std::size_t close = segment.find(']', open);
  if (close == std::string_view::npos || close != segment.size() - 1) {
    step.valid = false;
    return step;
  }
  std::string_view digits = segment.substr(open + 1, close - open - 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), step.position);
  if (ec != std::errc() || end != digits.data() + digits.size() || step.position < 1) step.valid = false;
  return step;
}

// Builds the tree while parsing, refusing nesting beyond kMaxDepth. Members go straight to the end of
// their object, with a hash index per open object for duplicates: the ordered object's own insertion
// searches every member, which made a file of n keys cost n * n.
class BoundedTreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit BoundedTreeBuilder(Json& root) : root_(root) {}

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override { return add(Json(std::move(value))); }
  bool binary(binary_t& value) override { return add(Json(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Open& top = stack_.back();
    // The ordered object is a vector of pairs underneath, and the cast reaches its plain
    // `emplace_back`, which does no search.
    auto& members =
        static_cast<std::vector<std::pair<const std::string, Json>>&>(top.node->get_ref<Json::object_t&>());
    // The index copies `name` before the next line moves it away. A repeated name finds its first
    // position, so {"a":1,"b":2,"a":3} keeps "a" in front with the value 3.
    auto [it, inserted] = top.index.try_emplace(name, members.size());
    if (inserted) members.emplace_back(std::move(name), Json());
    pending_ = &members[it->second].second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Open {
    // Points into the parent container. It stays valid because a parent gets no new member or
    // element while a child of it is open.
    Json* node;
    std::unordered_map<std::string, std::size_t> index;  // member name -> position (objects only)
  };

  // Where the next value goes: the root, the member named last, or the end of the open array.
  Json* slot() {
    if (stack_.empty()) return &root_;
    Json* top = stack_.back().node;
    // An empty element is added first, and the caller then fills it in place.
    if (top->is_array()) {
      top->get_ref<Json::array_t&>().emplace_back();
      return &top->back();
    }
    return pending_;
  }
  bool add(Json value) {
    *slot() = std::move(value);
    return true;
  }
  bool open(Json container) {
    // Checked before anything is added; the root container counts as the first level. Returning
    // false ends the whole parse, so `loadText` fails.
    if (stack_.size() >= static_cast<std::size_t>(JsonDocument::kMaxDepth)) return false;
    Json* node = slot();
    *node = std::move(container);
    stack_.push_back({node, {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Open> stack_;
  Json* pending_ = nullptr;
};

const Json* member(const Json& node, std::string_view name) {
  // A path that goes on through a number, text or array ends here as not found.
  if (!node.is_object()) return nullptr;
  auto it = node.find(std::string(name));
  return it == node.end() ? nullptr : &*it;
}

}  // namespace

// A default `Json` would be null and print as "null"; an empty object prints as "{}".
JsonDocument::JsonDocument() : root_(Json::object()) {}

bool JsonDocument::loadText(std::string_view text) {
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  Json parsed;
  BoundedTreeBuilder builder(parsed);
  // Strict parsing refuses anything but white space after the value, and a root that is not an
  // object, such as "[1]", is refused below.
  bool complete = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true);
  if (!complete || !parsed.is_object()) {
    clear();
    return false;
  }
  root_ = std::move(parsed);
  return true;
}

bool JsonDocument::loadFile(const std::string& path, std::uint64_t maxBytes, files::ReadProblem* problem) {
  auto bytes = files::readRegularFile(path, maxBytes, problem);
  if (!bytes) {
    clear();
    return false;
  }
  // A parse failure also gives false, but `problem` is only handed to the reading step.
  return loadText(*bytes);
}

bool JsonDocument::saveFile(const std::string& path, bool ownerOnly) const {
  return ownerOnly ? files::writeOwnerOnlyFileAtomically(path, toText())
                   : files::writeFileAtomically(path, toText());
}

std::string JsonDocument::toText() const {
  // Prints on one line with non-ASCII characters kept as they are. Bytes that are not valid UTF-8
  // become replacement characters; the default handler would throw on them.
  return root_.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

const Json* JsonDocument::find(std::string_view keyOrPath) const {
  // Without "//" the whole text is one member name, so "a.b" finds a member called "a.b".
  // "//a.b[2]" goes to "a", then "b", then index 1 of that array.
  if (!keyOrPath.starts_with("//")) return member(root_, keyOrPath);
  std::string_view rest = keyOrPath.substr(2);
  const Json* node = &root_;
  while (node) {
    std::size_t dot = rest.find('.');
    PathStep step = parseStep(rest.substr(0, dot));
    if (!step.valid) return nullptr;
    node = member(*node, step.name);
    if (node && step.position > 0) {
      if (!node->is_array() || static_cast<std::size_t>(step.position) > node->size()) return nullptr;
      node = &(*node)[static_cast<std::size_t>(step.position - 1)];
    }
    // Must come before the prefix is removed: `npos + 1` wraps to 0, so the last step would be
    // taken again.
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return node;
}

bool JsonDocument::has(std::string_view keyOrPath) const {
  // True for a member that holds null as well, though `getText` gives empty text for it.
  return find(keyOrPath) != nullptr;
}

std::string JsonDocument::getText(std::string_view keyOrPath) const {
  const Json* node = find(keyOrPath);
  if (!node || node->is_null()) return {};
  if (node->is_string()) return node->get<std::string>();
  if (node->is_boolean()) return node->get<bool>() ? "true" : "false";
  // Numbers, objects and arrays come back as compact JSON text.
  return node->dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Converting a double outside the int range is undefined behaviour: such values are cut to the range
// (fractions towards zero), and a value that is not a number gives 0.
int clampToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

int JsonDocument::getInt(std::string_view keyOrPath) const {
  const Json* node = find(keyOrPath);
  if (!node) return 0;
  if (node->is_number_integer()) {
    auto v = node->get<std::int64_t>();
    // A whole number outside the int range gives 0, whereas a fractional one is cut to the range:
    // 3000000000 gives 0, 3000000000.0 gives 2147483647.
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return 0;
    return static_cast<int>(v);
  }
  if (node->is_number_float()) return clampToInt(node->get<double>());
  if (node->is_boolean()) return node->get<bool>() ? 1 : 0;
  if (node->is_string()) {
    std::int64_t v = text::leadingNumber(node->get_ref<const std::string&>());
    return v > std::numeric_limits<int>::max() ? 0 : static_cast<int>(v);
  }
  return 0;
}

void JsonDocument::setText(std::string_view key, std::string_view value) {
  // The key is taken literally, even with "//" in front, so paths cannot be set. An existing
  // member keeps its place, and a new one goes to the end.
  root_[std::string(key)] = std::string(value);
}

void JsonDocument::setInt(std::string_view key, int value) {
  root_[std::string(key)] = value;
}

bool JsonDocument::remove(std::string_view key) {
  return root_.erase(std::string(key)) > 0;
}

int JsonDocument::count(std::string_view path) const {
  const Json* node = find(path);
  // A missing value, one that is not an array and an empty array all give 0.
  return node && node->is_array() ? static_cast<int>(node->size()) : 0;
}

void JsonDocument::clear() {
  root_ = Json::object();
}

}  // namespace vidrella
