#include "run/publisher.h"

namespace vidrella::run {

std::string_view reasonText(FailureReason reason) {
  switch (reason) {
    case FailureReason::None: return "";
    case FailureReason::Stopped: return "stopped";
    case FailureReason::GivenUp: return "given up";
    case FailureReason::NoPage: return "browser not opened";
    case FailureReason::NotReady: return "not logged in or quota 0";
    case FailureReason::UploadRefused: return "upload refused";
    case FailureReason::CoverMissing: return "cover missing";
    case FailureReason::FirstPageNotReached: return "first page not reached";
  }
  return "";
}

}  // namespace vidrella::run
