// IniFile over any bytes: reading never fails hard, and a value written is read back from the bytes
// the file would be saved with.
#include <cstdint>
#include <cstdlib>

#include "fuzz_file.h"
#include "settings/ini_file.h"

using vidrella::settings::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = vidrella::fuzz::writeInput("setsoft.ini", data, size);
  IniFile file(path);
  for (const char* key : {"编辑框_账号序列", "放弃秒", "a", ""}) (void)file.value("编辑框", key);
  if (!file.setValue("编辑框", "放弃秒", "300") || !file.setValue("组合框", "新键", "值<|>1<||>0<|>值"))
    std::abort();
  vidrella::fuzz::writeBytes("setsoft.ini", file.bytes());
  IniFile back(path);
  if (back.value("编辑框", "放弃秒") != "300" || back.value("组合框", "新键") != "值<|>1<||>0<|>值")
    std::abort();
  return 0;
}
