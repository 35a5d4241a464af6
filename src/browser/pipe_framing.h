#pragma once
// The message framing of Chromium's DevTools pipe: each message is followed by one NUL byte.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vidrella::browser {

// The message as it goes down the pipe, its NUL after it.
std::string framedMessage(std::string_view message);

// The bytes read from the pipe, handed out message by message. Used by the reading thread only.
class FrameBuffer {
 public:
  // The next whole message, nullopt until its NUL has come.
  std::optional<std::string> next();
  void append(const char* data, std::size_t size) { buffer_.append(data, size); }

 private:
  std::string buffer_;
  std::size_t scanned_ = 0;  // the bytes already searched for a NUL
};

}  // namespace vidrella::browser
