#pragma once
// Sample accounts and material for a fresh machine, so that `vidrella --practice` shows a working program
// at once.

#include <string>

namespace vidrella::practice {

// When <run>/data/list holds no account file yet: creates the accounts 100 and 101 (nickname "自动获取")
// with material folders under <run>/practice/material/ holding a few small generated videos with
// same-named covers. True when the accounts were created; false when accounts existed already or a file
// could not be written.
bool createSampleAccounts(const std::string& runDir);

}  // namespace vidrella::practice
