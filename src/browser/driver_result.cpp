#include "browser/driver_result.h"

namespace vidrella::browser {

std::string_view failureKindText(FailureKind kind) {
  switch (kind) {
    case FailureKind::None:
      return "";
    case FailureKind::Timeout:
      return "timed out";
    case FailureKind::Stopped:
      return "stopped";
    case FailureKind::PageClosed:
      return "page closed";
    case FailureKind::BrowserGone:
      return "browser gone";
    case FailureKind::Protocol:
      return "protocol error";
    case FailureKind::ElementNotFound:
      return "element not found";
    case FailureKind::LaunchFailed:
      return "launch failed";
  }
  return "";
}

}  // namespace vidrella::browser
