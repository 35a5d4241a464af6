#pragma once
// Turning a response body into program text (UTF-8). A page names its charset in a meta tag near its
// start; a page that names none, or names GBK, is taken as GBK.

#include <string>
#include <string_view>

namespace vidrella::net {

// The charset named by the first meta tag of the body's first 1024 bytes ("" when there is none):
// the name after "charset=" (an optional quote skipped) in a "<meta" tag on the same line, any case.
std::string declaredCharset(std::string_view body);

// The body as UTF-8 text: converted from its declared charset unless that is "gbk" or "gb2312" (or
// unknown to the converter), otherwise decoded as GBK.
std::string bodyToText(std::string_view body);

}  // namespace vidrella::net
