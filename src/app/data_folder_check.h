#pragma once
// The data folder must be a folder this program can write, or settings and journal would be lost
// without a word; checked before anything starts.

#include <string>

namespace vidrella::app {

// Creates <run>/data/list when missing and tries a write in <run> and in <run>/data. "" when all went
// well, else one line naming the folder and what is wrong.
std::string dataFolderProblem(const std::string& runDir);

}  // namespace vidrella::app
