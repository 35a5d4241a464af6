#include "browser/live_view.h"

#include <cmath>

namespace vidrella::browser {

namespace {
// How often a wait for a frame looks whether the page is still there.
constexpr std::chrono::milliseconds kPageCheck{100};

DriverResult<bool> refusal(FailureKind kind, std::string_view words) {
  return DriverResult<bool>::failed(kind, std::string(words), false);
}
}  // namespace

LiveView::LiveView(BrowserDriver& driver, int page, std::function<bool()> viewOnly, ScreencastOptions options)
    : driver_(driver), page_(page), viewOnly_(std::move(viewOnly)), options_(options) {}

LiveView::~LiveView() {
  close();
}

DriverResult<bool> LiveView::start(std::stop_token stop) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return refusal(FailureKind::PageClosed, "the view is closed");
    streaming_ = true;
  }
  auto started = driver_.startScreencast(
      page_, options_, [this](const ScreencastFrame& frame) { takeFrame(frame); }, stop);
  // Closed meanwhile: the close may have come before the driver knew the handler.
  bool closedMeanwhile = false;
  {
    std::lock_guard lock(mutex_);
    closedMeanwhile = closed_;
  }
  if (closedMeanwhile) (void)driver_.stopScreencast(page_);
  return started;
}

void LiveView::close() {
  bool wasStreaming = false;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wasStreaming = std::exchange(streaming_, false);
  }
  frameCame_.notify_all();
  // Not under the lock: the stop waits for a frame in takeFrame to end.
  if (wasStreaming) (void)driver_.stopScreencast(page_);
}

void LiveView::takeFrame(const ScreencastFrame& frame) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    newest_ = {newest_.number + 1, frame.jpeg, frame.width, frame.height};
    scale_ = frame;
    scale_.jpeg.clear();
  }
  frameCame_.notify_all();
}

std::optional<ViewFrame> LiveView::frameAfter(std::uint64_t after, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_) return std::nullopt;
    lock.unlock();
    const bool alive = driver_.isPageAlive(page_);
    lock.lock();
    if (!alive || closed_) return std::nullopt;
    if (newest_.number > after) return newest_;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    frameCame_.wait_until(lock, std::min(deadline, now + kPageCheck),
                          [&] { return closed_ || newest_.number > after; });
  }
}

bool LiveView::viewOnly() const {
  return viewOnly_ && viewOnly_();
}

bool LiveView::ended() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return true;
  }
  return !driver_.isPageAlive(page_);
}

std::optional<DriverResult<bool>> LiveView::refusedInput(ScreencastFrame& scale) const {
  if (viewOnly()) return refusal(FailureKind::Protocol, kViewOnlyRefusal);
  std::lock_guard lock(mutex_);
  if (closed_) return refusal(FailureKind::PageClosed, "the view is closed");
  if (scale_.width <= 0 || scale_.height <= 0)
    return refusal(FailureKind::Protocol, "no picture of the page yet");
  scale = scale_;
  return std::nullopt;
}

DriverResult<bool> LiveView::pointer(const ViewPointer& input, std::stop_token stop) {
  ScreencastFrame scale;
  if (auto refused = refusedInput(scale)) return *refused;
  for (double v : {input.x, input.y, input.deltaX, input.deltaY}) {
    if (!std::isfinite(v)) return refusal(FailureKind::Protocol, "not a point of the picture");
  }
  const double perPixelX = scale.viewportWidth / scale.width;
  const double perPixelY = scale.viewportHeight / scale.height;
  PointerInput onPage;
  onPage.action = input.action;
  onPage.touch = input.touch;
  onPage.x = input.x * perPixelX;
  onPage.y = input.y * perPixelY + scale.offsetTop;
  onPage.deltaX = input.deltaX * perPixelX;
  onPage.deltaY = input.deltaY * perPixelY;
  return driver_.dispatchPointer(page_, onPage, stop);
}

DriverResult<bool> LiveView::text(std::string_view typed, std::stop_token stop) {
  ScreencastFrame scale;
  if (auto refused = refusedInput(scale)) return *refused;
  if (typed.empty()) return true;
  return driver_.insertText(page_, typed, stop);
}

DriverResult<bool> LiveView::key(std::string_view name, std::stop_token stop) {
  ScreencastFrame scale;
  if (auto refused = refusedInput(scale)) return *refused;
  return driver_.pressKey(page_, name, stop);
}

}  // namespace vidrella::browser
