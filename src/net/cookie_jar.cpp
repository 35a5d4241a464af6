/*
 * Guards one string with a mutex and hands out copies, so no caller keeps a reference into it.
 */
#include "net/cookie_jar.h"

namespace vidrella::net {

std::string CookieJar::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void CookieJar::setText(std::string cookies) {
  std::lock_guard lock(mutex_);
  text_ = std::move(cookies);
}

std::string CookieJar::textOrFill(const std::function<std::string()>& initial) {
  std::lock_guard lock(mutex_);
  // `initial` runs with the lock held, so it must not call this jar: the mutex is not recursive.
  if (text_.empty()) text_ = initial();
  return text_;
}

}  // namespace vidrella::net
