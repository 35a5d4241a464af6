// The account-file reader over any file: a record always comes back, with an id usable as a path.
#include <cstdint>
#include <cstdlib>

#include "accounts/account_files.h"
#include "fuzz_file.h"

using namespace vidrella::accounts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = vidrella::fuzz::writeInput("105.json", data, size);
  std::string problem;
  const AccountRecord record = AccountFiles::readForList({path, "105"}, &problem);
  if (!isUsableCacheId(record.cacheId)) std::abort();
  return 0;
}
