#pragma once
// Whether a window can be shown: Windows always has a desktop; elsewhere an X or Wayland display, or a
// Qt platform chosen explicitly (QT_QPA_PLATFORM, e.g. offscreen), is needed.

namespace vidrella::app {

bool displayAvailable();

}  // namespace vidrella::app
