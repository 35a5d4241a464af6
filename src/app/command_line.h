#pragma once
// The program's command line: what an operator, a server script or a test asks of this run.

#include <optional>
#include <string>
#include <vector>

namespace vidrella::app {

inline constexpr const char* kProgramVersion = "1.6";

struct SetOption {
  std::string name;   // control name
  std::string value;  // text as given
};

struct CommandLine {
  std::string dataDir;  // empty: the executable's folder
  std::vector<SetOption> sets;
  bool headless = false;
  std::optional<int> practicePort;  // set with --practice; 0 lets the system choose a free port
  std::string platformUrl;          // empty: the real creator platform (or the practice one)
  // Options still to come (--start, --time-scale F, --login ID) are read here and carried out by the
  // Application after start(); with --headless it then closes once nothing asked for is still going on.
};

struct ParsedCommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, Refuse };
  Action action = Action::Run;
  CommandLine options;
  std::string error;  // for Refuse: what was wrong, one line
};

// Parses the arguments after the program name. Options take their value as "--opt VALUE" or
// "--opt=VALUE"; --practice takes its optional port only as "--practice=PORT".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string usageText();

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

}  // namespace vidrella::app
