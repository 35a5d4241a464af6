// Text conversion through iconv (glibc's GB18030 converter covers code page 936 and its four-byte
// extension).
#include <iconv.h>

#include <cerrno>
#include <memory>

#include "common/text.h"

namespace vidrella::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEuro = "\xE2\x82\xAC";         // U+20AC, which code page 936 keeps at 0x80

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle openConverter(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(cd);
}

// Runs the converter over `in`; at each byte it cannot convert, calls onInvalid(byte, out) and goes
// on with the next byte.
template <typename OnInvalid>
void convertLenient(iconv_t cd, std::string_view in, std::string& out, OnInvalid onInvalid) {
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buffer[4096];
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, sizeof buffer - dstLeft);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a truncated sequence at the end): skip one byte.
    onInvalid(static_cast<unsigned char>(*src), out);
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, sizeof buffer - dstLeft);
}

bool isAsciiOnly(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string fromGbk(std::string_view gbk) {
  if (isAsciiOnly(gbk)) return std::string(gbk);
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  IconvHandle cd = openConverter("UTF-8", "GB18030");
  if (!cd) return std::string(gbk);
  convertLenient(cd.get(), gbk, out,
                 [](unsigned char byte, std::string& o) { o.append(byte == 0x80 ? kEuro : kReplacement); });
  return out;
}

std::string toGbk(std::string_view utf8) {
  if (isAsciiOnly(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  IconvHandle cd = openConverter("GB18030", "UTF-8");
  if (!cd) return std::string(utf8);
  convertLenient(cd.get(), utf8, out, [](unsigned char, std::string& o) { o.push_back('?'); });
  return out;
}

bool convertToUtf8(std::string_view bytes, std::string_view charset, std::string& out) {
  std::string name(charset);
  IconvHandle cd = openConverter("UTF-8", name.c_str());
  if (!cd) return false;
  out.clear();
  convertLenient(cd.get(), bytes, out, [](unsigned char, std::string& o) { o.append(kReplacement); });
  return true;
}

}  // namespace vidrella::text
