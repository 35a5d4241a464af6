#pragma once
// The operating-system side of a launched browser: starting the executable with the DevTools pipe
// connected, the pipe itself (messages are JSON texts ended by a NUL byte), and ending the browser with
// every process it started. POSIX and Windows implementations live in their own source files.

#include <memory>
#include <string>
#include <vector>

#include "browser/browser_host.h"

namespace vidrella::browser {

// Starts `executable` with `arguments` and the DevTools pipe (the switch that names the pipe is added
// here). The browser is tied to this program: it ends when the program ends, however the program ends.
// nullptr (with `error` set) on failure.
std::unique_ptr<BrowserHost> startBrowserProcess(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 std::string& error);

// true when the program runs with administrator rights (root), where Chromium needs --no-sandbox.
bool runningAsAdministrator();

}  // namespace vidrella::browser
