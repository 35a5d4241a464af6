#include "browser/driver_result.h"

namespace vidrella::browser {

std::string_view failureKindText(FailureKind kind) {
  switch (kind) {
    case FailureKind::None: return "";
    case FailureKind::Timeout: return "timed out";
    case FailureKind::Stopped: return "stopped";
    case FailureKind::PageClosed: return "page closed";
    case FailureKind::BrowserGone: return "browser gone";
    case FailureKind::Protocol: return "protocol error";
    case FailureKind::ElementNotFound: return "element not found";
    case FailureKind::LaunchFailed: return "launch failed";
  }
  return "";
}

FailureKind failureKindOf(std::string_view error) {
  if (error == "timed out") return FailureKind::Timeout;
  if (error == "stopped") return FailureKind::Stopped;
  if (error == "page closed" || error == "page crashed" || error == "no open page") return FailureKind::PageClosed;
  if (error == "pipe closed" || error == "connection gone" || error == "browser closed" ||
      error == "no browser" || error == "browser not answering")
    return FailureKind::BrowserGone;
  if (error == "element not found") return FailureKind::ElementNotFound;
  return FailureKind::Protocol;
}

}  // namespace vidrella::browser
