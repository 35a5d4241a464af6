#pragma once
// A cookie text kept for the whole program run and shared by whoever talks to the same site. Any thread
// may use it.

#include <functional>
#include <mutex>
#include <string>

namespace vidrella::net {

class CookieJar {
 public:
  std::string text() const;
  void setText(std::string cookies);

  // The jar's text; when the jar is empty it is first filled with what `initial` gives.
  std::string textOrFill(const std::function<std::string()>& initial);

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace vidrella::net
