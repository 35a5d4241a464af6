#pragma once
// A person's view of one page of a browser the program holds: the page's newest screencast frame, and
// the person's pointer, text and keys relayed onto the page. Points come in the picture's pixels and are
// mapped onto the page's viewport by the newest frame's scale. A view made view-only (a running turn's
// page) refuses every input, so nobody clicks into a publication in progress.
//
// Thread-safe: frames arrive on a thread of the driver, readers wait on their own threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "browser/browser_driver.h"

namespace vidrella::browser {

struct ViewFrame {
  std::uint64_t number = 0;  // 1, 2, … in the order the frames came
  std::string jpeg;
  int width = 0, height = 0;  // the picture's pixels
};

// A pointer event at a point of the picture, in its pixels.
struct ViewPointer {
  PointerAction action = PointerAction::Move;
  double x = 0, y = 0;
  double deltaX = 0, deltaY = 0;  // Wheel only, picture pixels
  bool touch = false;
};

inline constexpr std::string_view kViewOnlyRefusal = "此页面正在发布，只能查看";

class LiveView {
 public:
  // `viewOnly` is asked at each input (a turn may begin or end while the view is open).
  LiveView(BrowserDriver& driver, int page, std::function<bool()> viewOnly, ScreencastOptions options = {});
  ~LiveView();  // stops the screencast
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  DriverResult<bool> start(std::stop_token stop = {});
  void close();

  int page() const { return page_; }
  // The newest frame numbered after `after`, waiting up to `wait` for one; nullopt when none came in time,
  // the view was closed or the page is gone.
  std::optional<ViewFrame> frameAfter(std::uint64_t after, std::chrono::milliseconds wait);
  bool viewOnly() const;
  // The page or its browser is gone, or the view was closed.
  bool ended();

  // Relayed to the page; refused with kViewOnlyRefusal while view-only, and before the first frame (no
  // scale known yet).
  DriverResult<bool> pointer(const ViewPointer& input, std::stop_token stop = {});
  DriverResult<bool> text(std::string_view text, std::stop_token stop = {});
  DriverResult<bool> key(std::string_view key, std::stop_token stop = {});

 private:
  void takeFrame(const ScreencastFrame& frame);
  // Why an input is not relayed now, if it is not; otherwise the newest frame's sizes in `scale`.
  std::optional<DriverResult<bool>> refusedInput(ScreencastFrame& scale) const;

  BrowserDriver& driver_;
  const int page_;
  std::function<bool()> viewOnly_;
  const ScreencastOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable frameCame_;
  ViewFrame newest_;
  ScreencastFrame scale_;  // the newest frame's sizes, without its picture
  bool closed_ = false;
  bool streaming_ = false;  // started and not yet stopped
};

}  // namespace vidrella::browser
