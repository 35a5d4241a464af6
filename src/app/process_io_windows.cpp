/*
 * Takes the command line from Windows as UTF-16 and turns each argument into UTF-8, and gives a
 * console only to streams that lead nowhere.
 */
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "app/process_io.h"
#include "common/wide_text.h"

namespace vidrella::app {
namespace {

bool leadsSomewhere(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // A failed split gives an empty list, the same as no arguments.
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(wide_text::toUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

void connectStandardStreams() {
  // Both handles are judged before AttachConsole, so the answers describe what the process was
  // started with.
  bool outElsewhere = leadsSomewhere(STD_OUTPUT_HANDLE);
  bool errElsewhere = leadsSomewhere(STD_ERROR_HANDLE);
  if ((!outElsewhere || !errElsewhere) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!outElsewhere) std::freopen("CONOUT$", "w", stdout);
    if (!errElsewhere) std::freopen("CONOUT$", "w", stderr);
  }
  // The program's text is UTF-8; a console shows it as such only when told so.
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace vidrella::app
