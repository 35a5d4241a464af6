/*
 * Answers yes unconditionally, so no caller is refused a window here.
 */
#include "app/display.h"

namespace vidrella::app {

bool displayAvailable() {
  return true;
}

}  // namespace vidrella::app
