#pragma once
// A page's screencast between the browser and whoever watches it: the frames come on the connection's
// reading thread, which must never wait for a watcher, and go to the frame handler on a thread of their
// own. Only the newest frame waits there; one the handler had no time for is acknowledged and dropped,
// so a slow watcher neither holds the pipe nor lets frames pile up.

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "browser/browser_driver.h"
#include "browser/cdp_connection.h"

namespace vidrella::browser {

struct PictureSize {
  int width = 0, height = 0;
  bool operator==(const PictureSize&) const = default;
};
// The size a JPEG's frame header (SOF marker) gives; nullopt for bytes that are no JPEG or end before it.
std::optional<PictureSize> jpegSize(std::string_view jpeg);

// The frame a Page.screencastFrame event carries; nullopt when its picture is no JPEG.
std::optional<ScreencastFrame> screencastFrameOf(const nlohmann::json& params);

class ScreencastRelay {
 public:
  // Acknowledges the frames on `session`.
  ScreencastRelay(std::weak_ptr<CdpSession> session, FrameHandler handler);
  ~ScreencastRelay();  // ends it
  // Waits for a frame in the handler to end; no handler call follows, later frames are only
  // acknowledged. Idempotent.
  void end();
  ScreencastRelay(const ScreencastRelay&) = delete;
  ScreencastRelay& operator=(const ScreencastRelay&) = delete;

  // Later frames go to `handler`; a frame in the old one ends first (unless asked from within it).
  void setHandler(FrameHandler handler);
  // A Page.screencastFrame event's params, on the reading thread.
  void take(const nlohmann::json& params);

 private:
  struct Shared;  // what the delivering thread still uses when the relay was dropped by its own handler
  static void deliver(const std::shared_ptr<Shared>& shared);
  bool onOwnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::once_flag ended_;
};

}  // namespace vidrella::browser
