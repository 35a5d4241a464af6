#pragma once
// What the process gets from the system at start: its arguments, as UTF-8 text, and its standard
// streams. On Windows the arguments arrive in the ANSI code page (which cannot hold every name an
// operator types) and a windowed program starts without a console, so both are fetched the Windows way.

#include <string>
#include <vector>

namespace vidrella::app {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> programArguments(int argc, char** argv);

// Connects stdout and stderr to the console of the program that started this one when they lead
// nowhere (a windowed Windows program started from a command prompt), so that --help, --version,
// --report and the headless run print where the operator typed them; output already redirected to a
// file or pipe is left as it is. Text is written as UTF-8.
void connectStandardStreams();

}  // namespace vidrella::app
