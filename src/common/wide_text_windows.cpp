/*
 * Converts text between UTF-8 and UTF-16 through Win32, calling it twice per conversion: once
 * without a buffer to learn the length, then to fill a string of that size. Empty input and a
 * failed sizing call both give an empty string.
 */
#include "common/wide_text.h"

#include <windows.h>

namespace vidrella::wide_text {

std::wstring fromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  // An explicit input size keeps a terminator out of the count. With flags 0, malformed bytes do
  // not make the call fail.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr,
                        nullptr);
  return out;
}

}  // namespace vidrella::wide_text
