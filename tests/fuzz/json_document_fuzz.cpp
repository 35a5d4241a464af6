// JsonDocument over any text: what loads writes back to a text that loads to the same document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vidrella::JsonDocument doc;
  if (!doc.loadText(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  for (const char* path : {"昵称", "//a[1].b", "//a.b.c", "//x[2]"}) {
    (void)doc.getText(path);
    (void)doc.getInt(path);
    (void)doc.count(path);
  }
  const std::string text = doc.toText();
  vidrella::JsonDocument again;
  if (!again.loadText(text) || again.toText() != text) std::abort();
  return 0;
}
