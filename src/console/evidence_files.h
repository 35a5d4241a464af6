#pragma once
// The failure evidence as the console serves it: only regular files one folder down inside the
// evidence folder, never a path that climbs out of it or a symbolic link.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidrella::console {

struct EvidenceFile {
  std::string bytes;
  std::string contentType;
};

// `relative` is "<folder>/<file>" as the request's path gives it (decoded once); nullopt for anything
// else, a name that is no plain file name, a symbolic link, or a file that is not regular or too large.
std::optional<EvidenceFile> readEvidenceFile(const std::string& evidenceFolder, std::string_view relative);

// The regular files of the evidence folder "<folder>" (its names sorted); nullopt when `folder` is no
// plain folder name of it.
std::optional<std::vector<std::string>> evidenceFolderFiles(const std::string& evidenceFolder,
                                                            std::string_view folder);

}  // namespace vidrella::console
