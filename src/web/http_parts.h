#pragma once
// Small readings of a request and answer that the program's servers share.

#include <httplib.h>

#include <string>
#include <string_view>

namespace vidrella::web {

// The value of the cookie `name` the request carries; "" without one.
std::string cookieValue(const httplib::Request& request, std::string_view name);

// The content type of a page file by its name's ending (html, css, js, jpg; else octet-stream).
std::string pageContentType(std::string_view name);

}  // namespace vidrella::web
