#pragma once
// One JSON document in memory, read and written by key or by "//" path. The root is always an object;
// member order is kept as read or as set. Text in and out is UTF-8; files are UTF-8 JSON.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vidrella {

class JsonDocument {
 public:
  JsonDocument();

  // Parses `text`; true when it is a JSON object. Otherwise the document is left empty.
  bool loadText(std::string_view text);
  // Reads a UTF-8 file (a leading byte-order mark is accepted). A missing file or one that is not a JSON
  // object leaves the document empty and gives false.
  bool loadFile(const std::string& path);
  // Writes the document as one UTF-8 JSON text, replacing the file atomically; false when it could not
  // be written (the old file then stays as it was).
  bool saveFile(const std::string& path) const;

  // A plain key names a member of the root; "//a.b[2].c" walks members and 1-based array positions.
  // What leads nowhere reads as "" or 0. Numbers read as text give their decimal form; texts read as
  // numbers give their leading digits.
  std::string getText(std::string_view keyOrPath) const;
  int getInt(std::string_view keyOrPath) const;
  bool has(std::string_view keyOrPath) const;

  // Creates or replaces a member of the root.
  void setText(std::string_view key, std::string_view value);
  void setInt(std::string_view key, int value);

  // Number of elements of the array at `path`; 0 when there is none.
  int count(std::string_view path) const;

  void clear();
  std::string toText() const;
  const nlohmann::ordered_json& root() const { return root_; }

 private:
  const nlohmann::ordered_json* find(std::string_view keyOrPath) const;
  nlohmann::ordered_json root_;
};

}  // namespace vidrella
