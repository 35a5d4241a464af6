#pragma once
// Text for a self-contained HTML page: escaped text and relative links that stay inside the page's
// folder tree.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text.h"

namespace vidrella::journal::html {

// `text` safe inside an element or a quoted attribute (text::htmlEscaped).
inline std::string escape(std::string_view text) {
  return text::htmlEscaped(text);
}

// The longest text from the journal or a health check that the page shows; longer ones are cut. A
// title of a megabyte would otherwise appear in full wherever its account does.
inline constexpr std::size_t kLongestShownText = 200;

// `text` escaped, cut to kLongestShownText characters with an ellipsis.
std::string shown(std::string_view text);

// Every byte of a relative path percent-encoded except letters, digits, "-._~" and the "/" between names.
std::string percentEncodePath(std::string_view path);

// The link from a page in `pageFolder` to `target` as a relative, percent-encoded address with "/"
// between names; "" when there is no relative way (another drive) or either path is empty.
std::string relativeLink(std::string_view pageFolder, std::string_view target);

}  // namespace vidrella::journal::html
