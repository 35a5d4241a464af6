#pragma once
// One JSON document in memory, read and written by key or by "//" path. The root is always an object;
// member order is kept as read or as set. Text in and out is UTF-8; files are UTF-8 JSON.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/file_util.h"

namespace vidrella {

class JsonDocument {
 public:
  JsonDocument();

  // Containers nested deeper than this (the root object is level 1) make a text unreadable: our files
  // are flat, and deeper trees would only cost stack when written back.
  static constexpr int kMaxDepth = 64;

  // Parses `text`; true when it is a JSON object. Otherwise the document is left empty. A member named
  // twice keeps its first place and its last value. Time grows linearly with the number of members.
  bool loadText(std::string_view text);
  // Reads a UTF-8 file (a leading byte-order mark is accepted). A missing file, one that is not a
  // regular file, one larger than `maxBytes` or one that is not a JSON object leaves the document empty
  // and gives false; `problem` then says which (when given).
  bool loadFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX,
                files::ReadProblem* problem = nullptr);
  // Writes the document as one UTF-8 JSON text, replacing the file atomically; false when it could not
  // be written (the old file then stays as it was). `ownerOnly`: a secret, readable by its owner only.
  bool saveFile(const std::string& path, bool ownerOnly = false) const;

  // A plain key names a member of the root; "//a.b[2].c" walks members and 1-based array positions.
  // What leads nowhere reads as "" or 0. Numbers read as text give their decimal form; texts read as
  // numbers give their leading digits.
  std::string getText(std::string_view keyOrPath) const;
  int getInt(std::string_view keyOrPath) const;
  bool has(std::string_view keyOrPath) const;

  // Creates or replaces a member of the root.
  void setText(std::string_view key, std::string_view value);
  void setInt(std::string_view key, int value);
  // Removes a member of the root; false when there was none.
  bool remove(std::string_view key);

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
