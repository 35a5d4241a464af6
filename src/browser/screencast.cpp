#include "browser/screencast.h"

#include <condition_variable>

#include "common/base64.h"

namespace vidrella::browser {

using nlohmann::json;

namespace {
// Markers without a length after them: TEM, RST0..7, and a second SOI.
bool standsAlone(unsigned marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

// SOF0..SOF15 but DHT, JPG and DAC, which share the range.
bool isFrameHeader(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
}  // namespace

std::optional<PictureSize> jpegSize(std::string_view jpeg) {
  auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(jpeg[i]); };
  if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (byte(at) != 0xFF) return std::nullopt;
    const unsigned marker = byte(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (standsAlone(marker)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // the picture's end or data before a header
    const std::size_t length = byte(at + 2) << 8 | byte(at + 3);
    if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
    if (isFrameHeader(marker)) {
      // Length, precision, height, width.
      if (length < 7) return std::nullopt;
      PictureSize size{static_cast<int>(byte(at + 7) << 8 | byte(at + 8)),
                       static_cast<int>(byte(at + 5) << 8 | byte(at + 6))};
      if (size.width == 0 || size.height == 0) return std::nullopt;
      return size;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<ScreencastFrame> screencastFrameOf(const json& params) {
  ScreencastFrame frame;
  frame.jpeg = base64Decoded(memberOr(params, "data", std::string()));
  auto size = jpegSize(frame.jpeg);
  if (!size) return std::nullopt;
  frame.width = size->width;
  frame.height = size->height;
  const json& metadata = member(params, "metadata");
  frame.viewportWidth = memberOr(metadata, "deviceWidth", 0.0);
  frame.viewportHeight = memberOr(metadata, "deviceHeight", 0.0);
  frame.offsetTop = memberOr(metadata, "offsetTop", 0.0);
  if (frame.viewportWidth <= 0 || frame.viewportHeight <= 0) return std::nullopt;
  return frame;
}

struct ScreencastRelay::Shared {
  explicit Shared(std::weak_ptr<CdpSession> s, FrameHandler h)
      : session(std::move(s)), handler(std::move(h)) {}
  void acknowledge(const json& params) const {
    const json& number = member(params, "sessionId");
    if (auto s = session.lock(); s && number.is_number_integer())
      s->post("Page.screencastFrameAck", {{"sessionId", number}});
  }

  const std::weak_ptr<CdpSession> session;
  std::mutex mutex;
  std::condition_variable changed;
  FrameHandler handler;
  std::optional<json> waiting;  // the newest frame not yet delivered
  bool delivering = false;
  bool ending = false;
};

ScreencastRelay::ScreencastRelay(std::weak_ptr<CdpSession> session, FrameHandler handler)
    : shared_(std::make_shared<Shared>(std::move(session), std::move(handler))),
      thread_([shared = shared_] { deliver(shared); }) {}

ScreencastRelay::~ScreencastRelay() {
  end();
}

void ScreencastRelay::end() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ending = true;
  }
  shared_->changed.notify_all();
  std::call_once(ended_, [this] {
    if (onOwnThread())
      thread_.detach();  // ended by its own handler: the thread ends when the handler returns
    else
      thread_.join();
  });
}

void ScreencastRelay::setHandler(FrameHandler handler) {
  std::unique_lock lock(shared_->mutex);
  if (!onOwnThread()) shared_->changed.wait(lock, [this] { return !shared_->delivering; });
  shared_->handler = std::move(handler);
}

void ScreencastRelay::take(const json& params) {
  std::optional<json> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->ending) {
      dropped = params;
    } else {
      dropped = std::exchange(shared_->waiting, params);
    }
  }
  shared_->changed.notify_all();
  if (dropped) shared_->acknowledge(*dropped);
}

void ScreencastRelay::deliver(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->changed.wait(lock, [&] { return shared->ending || shared->waiting.has_value(); });
    if (shared->ending) return;
    json params = std::move(*shared->waiting);
    shared->waiting.reset();
    shared->delivering = true;
    FrameHandler handler = shared->handler;
    lock.unlock();
    if (auto frame = screencastFrameOf(params); frame && handler) handler(*frame);
    // Acknowledged once handled: the browser sends the next frame only then.
    shared->acknowledge(params);
    lock.lock();
    shared->delivering = false;
    shared->changed.notify_all();
  }
}

}  // namespace vidrella::browser
