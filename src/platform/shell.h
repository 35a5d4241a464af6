#pragma once
// The desktop's shell services as commands see them: open a web address in the default browser, show a
// folder in the file manager, move a file to the desktop's trash. Commands reach them through the Shell
// interface so that tests can put a recording neighbour in their place; the desktop's own shell is
// desktop::DesktopShell.

#include <string>
#include <string_view>

namespace vidrella::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens an http or https address in the default browser. Any other text is refused (false): a path
  // or a command line must never be started from here.
  virtual bool openWebAddress(std::string_view address) = 0;
  // Shows an existing folder in the file manager; false when it is no folder or nothing could open it.
  virtual bool openFolder(std::string_view folder) = 0;
  // Moves a file to the desktop's trash (Recycle Bin on Windows), where the user can restore it. False
  // when the file stays where it was.
  virtual bool moveToTrash(std::string_view path) = 0;
};

// The address with blanks trimmed when it is an http or https web address with a host part and no
// blanks or control characters inside; "" otherwise. The scheme is matched without regard to case.
std::string webAddressOrEmpty(std::string_view text);

}  // namespace vidrella::platform
