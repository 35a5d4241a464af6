#pragma once
// The shell of the desktop the program runs on. Opening needs the GUI application object; without one
// (a headless run) the open calls answer false. Trashing works without it.

#include <string_view>

#include "platform/shell.h"

namespace vidrella::desktop {

class DesktopShell final : public platform::Shell {
 public:
  bool openWebAddress(std::string_view address) override;
  bool openFolder(std::string_view folder) override;
  bool moveToTrash(std::string_view path) override;
  // Opens an existing file with the application the desktop gives its type (a page in the browser).
  bool openLocalFile(std::string_view path);
};

}  // namespace vidrella::desktop
