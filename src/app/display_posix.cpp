/*
 * Reports a display when at least one of three environment variables holds text; one set to
 * nothing counts as unset.
 */
#include <cstdlib>

#include "app/display.h"

namespace vidrella::app {
namespace {

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool displayAvailable() {
  return environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY") || environmentSet("QT_QPA_PLATFORM");
}

}  // namespace vidrella::app
