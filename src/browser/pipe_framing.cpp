#include "browser/pipe_framing.h"

namespace vidrella::browser {

std::string framedMessage(std::string_view message) {
  std::string framed(message);
  framed.push_back('\0');
  return framed;
}

std::optional<std::string> FrameBuffer::next() {
  const std::size_t end = buffer_.find('\0', scanned_);
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    return std::nullopt;
  }
  std::string message = buffer_.substr(0, end);
  buffer_.erase(0, end + 1);
  scanned_ = 0;
  return message;
}

}  // namespace vidrella::browser
