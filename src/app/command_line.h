#pragma once
// The program's command line: what an operator, a server script or a test asks of this run.

#include <optional>
#include <string>
#include <vector>

namespace vidrella::app {

// The project's version (CMakeLists.txt), which the packages carry too.
inline constexpr const char* kProgramVersion = VIDRELLA_VERSION;

// Below this, waits of a few milliseconds round to nothing and the give-up limit ends every attempt.
inline constexpr double kMinTimeScale = 0.001;

struct SetOption {
  std::string name;   // control name
  std::string value;  // text as given
};

struct CommandLine {
  std::string dataDir;  // empty: the executable's folder
  std::vector<SetOption> sets;
  bool headless = false;
  std::optional<int> practicePort;     // set with --practice; 0 lets the system choose a free port
  std::string platformUrl;             // empty: the real creator platform (or the practice one); checked
  bool start = false;                  // start a run once the account list is loaded
  double timeScale = 1.0;              // every wait lasts this many times as long (kMinTimeScale <= F <= 1)
  std::optional<std::string> loginId;  // open the login setup of this account, then close
  bool checkAccounts = false;          // check every account, report, then close
  std::string practiceVariant;         // --practice-variant: "", "renamed" (a changed page) or "today"
  bool writePlatformProfile = false;   // write the built-in platform profile for editing, then end
  std::string reportSince;             // --report --since: "YYYY-MM-DD", "" = the whole journal
  bool reportJson = false;             // --report --json
  std::string reportHtml;              // --report --html FILE: the report page written to FILE
  std::string practiceFaults;          // --practice-faults LIST: how the practice platform misbehaves
  std::optional<std::string> console;  // --console [ADDRESS:]PORT: in place of 编辑框_控制台地址
  std::string consoleCert;             // --console-cert FILE: the console over HTTPS, with --console-key
  std::string consoleKey;              // --console-key FILE
};

struct ParsedCommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, Report, NotifyTest, Refuse };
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
inline constexpr int kExitAccountsNotReady =
    1;  // --check-accounts: an account cannot publish, or none exists
inline constexpr int kExitCannotRun =
    3;  // what was asked cannot be done here (no usable browser, no practice platform)
inline constexpr int kExitAlreadyRunning = 4;  // another program uses the same data folder

}  // namespace vidrella::app
