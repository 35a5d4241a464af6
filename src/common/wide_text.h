#pragma once
// Windows only: the program's text (UTF-8) for the system's wide-character calls, and back.

#ifdef _WIN32

#include <string>
#include <string_view>

namespace vidrella::wide_text {

std::wstring fromUtf8(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace vidrella::wide_text

#endif
