/*
 * Turns the argument list into a ParsedCommandLine in two stages. A Reader first walks the
 * arguments, storing each option as it goes, and stops at the first refusal. parseCommandLine then
 * judges the combinations, which has to wait until the end because a partner option may come
 * later, and settles the action. A refusal is a state, not an exception: the options may be half
 * filled by then, so a caller needs to look at the action first.
 */
#include "app/command_line.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>

#include "publish/platform_address.h"

namespace vidrella::app {
namespace {

// A real day of the Gregorian calendar, for a text already shaped as YYYY-MM-DD.
bool isCalendarDate(const std::string& date) {
  // std::stoi throws on text without digits, so the shape has to be checked before this call. It
  // reads base 10, so "08" gives 8.
  int year = std::stoi(date.substr(0, 4));
  unsigned month = static_cast<unsigned>(std::stoi(date.substr(5, 2)));
  unsigned day = static_cast<unsigned>(std::stoi(date.substr(8, 2)));
  // ok() knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 and 2024-13-01 do not.
  return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month),
                                     std::chrono::day(day))
      .ok();
}

// State of one pass over the arguments. `next` is the index of the first argument not yet
// consumed, and `arguments` is only a reference, so the vector must outlive the Reader. Handlers
// return true to go on and false after a refusal.
struct Reader {
  const std::vector<std::string>& arguments;
  std::size_t next = 0;
  ParsedCommandLine result;
  bool report = false;
  bool notifyTest = false;
  bool sinceGiven = false;

  // Returns false so that a handler can record the error and stop the reading in one return
  // statement.
  bool refuse(std::string message) {
    result.action = ParsedCommandLine::Action::Refuse;
    result.error = std::move(message);
    return false;
  }

  // The value of an option that requires one, from "=VALUE" or the next argument.
  bool value(std::string_view option, const std::optional<std::string>& inlineValue, std::string& out) {
    // An inline value counts even when empty: "--html=" yields "", so callers that need text test
    // for it themselves.
    if (inlineValue) {
      out = *inlineValue;
      return true;
    }
    if (next >= arguments.size()) return refuse(std::string(option) + " needs a value");
    // The next argument is taken whatever it looks like: "--data-dir --headless" makes
    // "--headless" the folder.
    out = arguments[next++];
    return true;
  }

  bool readSet(const std::optional<std::string>& inlineValue) {
    std::string assignment;
    if (!value("--set", inlineValue, assignment)) return false;
    // Splits at the first equals sign, so "A=B=C" sets A to "B=C". "A=" is allowed and gives an
    // empty value, while "=B" is refused for lack of a name.
    std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
      return refuse("--set expects NAME=VALUE, got \"" + assignment + "\"");
    // Appended rather than replaced, so repeated options keep their order, even for the same name.
    result.options.sets.push_back({assignment.substr(0, equals), assignment.substr(equals + 1)});
    return true;
  }

  bool readPractice(const std::optional<std::string>& inlineValue) {
    // The next argument is deliberately not consumed: in "--practice 8080" the port becomes 0 and
    // "8080" is then refused as an unknown option.
    if (!inlineValue) {
      result.options.practicePort = 0;
      return true;
    }
    int port = -1;
    const std::string& text = *inlineValue;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first character it cannot use, so `end` must reach the end of the
    // text: "80x" parses as 80 but is refused here. Empty text and numbers too large for an int
    // come back as an error in `ec`.
    if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
      return refuse("--practice expects a port number from 0 to 65535, got \"" + text + "\"");
    result.options.practicePort = port;
    return true;
  }

  bool readTimeScale(const std::optional<std::string>& inlineValue) {
    std::string text;
    if (!value("--time-scale", inlineValue, text)) return false;
    double scale = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
    // from_chars also accepts "nan" and "inf". NaN compares false with both limits and would slip
    // through the range test, hence isfinite. Both limits are included: 0.001 and 1 pass, 0 and
    // 1.5 do not.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) ||
        scale < kMinTimeScale || scale > 1)
      return refuse("--time-scale expects a number from 0.001 to 1, got \"" + text + "\"");
    result.options.timeScale = scale;
    return true;
  }

  bool readPlatformUrl(const std::optional<std::string>& inlineValue) {
    std::string text;
    if (!value("--platform-url", inlineValue, text)) return false;
    std::string error;
    auto base = publish::parsePlatformBase(text, error);
    if (!base) return refuse("--platform-url: " + error);
    // Keeps the parser's result, not the text as typed.
    result.options.platformUrl = *base;
    return true;
  }

  bool readLogin(const std::optional<std::string>& inlineValue) {
    std::string id;
    if (!value("--login", inlineValue, id)) return false;
    // Digits only, so signs and spaces are refused too. The id stays text, which keeps leading
    // zeros and sets no upper limit.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
      return refuse("--login expects an account id (digits), got \"" + id + "\"");
    result.options.loginId = id;
    return true;
  }

  bool readSince(const std::optional<std::string>& inlineValue) {
    std::string date;
    if (!value("--since", inlineValue, date)) return false;
    // The length is tested first because the fixed positions 4 and 7, and the loop after it, rely
    // on ten characters.
    bool shaped = date.size() == 10 && date[4] == '-' && date[7] == '-';
    for (std::size_t i = 0; shaped && i < date.size(); ++i)
      if (i != 4 && i != 7 && (date[i] < '0' || date[i] > '9')) shaped = false;
    // The order matters: isCalendarDate runs only on text whose other eight characters are known
    // to be digits.
    if (!shaped || !isCalendarDate(date))
      return refuse("--since expects a date YYYY-MM-DD, got \"" + date + "\"");
    result.options.reportSince = date;
    sinceGiven = true;
    return true;
  }

  bool readOne() {
    // A copy, since the name is cut off at the equals sign below while the caller's vector stays
    // unchanged.
    std::string argument = arguments[next++];
    std::optional<std::string> inlineValue;
    // Cuts at the first equals sign only: "--set=A=B" becomes "--set" with the value "A=B".
    // Arguments without the two dashes stay whole, so "-h=x" is not recognised as help.
    if (argument.starts_with("--")) {
      std::size_t equals = argument.find('=');
      if (equals != std::string::npos) {
        inlineValue = argument.substr(equals + 1);
        argument.resize(equals);
      }
    }
    // For options that are plain switches: true when nothing was attached, otherwise a refusal, so
    // "--headless=0" is an error and does not quietly switch it on.
    auto noValue = [&]() { return !inlineValue || refuse(argument + " takes no value"); };
    if (argument == "--help" || argument == "-h") {
      // Reading goes on after this, so a mistake in a later argument still turns the help into a
      // refusal. Of --help and --version, the last one given wins.
      if (noValue()) result.action = ParsedCommandLine::Action::ShowHelp;
      return result.action != ParsedCommandLine::Action::Refuse;
    }
    if (argument == "--version") {
      if (noValue()) result.action = ParsedCommandLine::Action::ShowVersion;
      return result.action != ParsedCommandLine::Action::Refuse;
    }
    // The assignment is intended: it sets the flag and yields true, so the expression also serves
    // as the handler's result. After a refusal the flag is left alone.
    if (argument == "--headless") return noValue() && (result.options.headless = true);
    if (argument == "--data-dir") {
      // Writes straight into the options, so when the option is repeated the last value stands.
      if (!value(argument, inlineValue, result.options.dataDir)) return false;
      return !result.options.dataDir.empty() || refuse("--data-dir needs a folder");
    }
    if (argument == "--platform-url") return readPlatformUrl(inlineValue);
    if (argument == "--start") return noValue() && (result.options.start = true);
    if (argument == "--time-scale") return readTimeScale(inlineValue);
    if (argument == "--login") return readLogin(inlineValue);
    if (argument == "--check-accounts") return noValue() && (result.options.checkAccounts = true);
    if (argument == "--write-platform-profile")
      return noValue() && (result.options.writePlatformProfile = true);
    if (argument == "--practice-variant") {
      if (!value(argument, inlineValue, result.options.practiceVariant)) return false;
      const std::string& variant = result.options.practiceVariant;
      return variant == "renamed" || variant == "today" ||
             refuse("--practice-variant knows only \"renamed\" and \"today\", not \"" + variant + "\"");
    }
    if (argument == "--set") return readSet(inlineValue);
    if (argument == "--practice") return readPractice(inlineValue);
    if (argument == "--report") return noValue() && (report = true);
    if (argument == "--json") return noValue() && (result.options.reportJson = true);
    if (argument == "--since") return readSince(inlineValue);
    if (argument == "--html") {
      if (!value(argument, inlineValue, result.options.reportHtml)) return false;
      return !result.options.reportHtml.empty() || refuse("--html needs a file");
    }
    if (argument == "--notify-test") return noValue() && (notifyTest = true);
    if (argument == "--practice-faults") {
      if (!value(argument, inlineValue, result.options.practiceFaults)) return false;
      return !result.options.practiceFaults.empty() || refuse("--practice-faults needs a list");
    }
    if (argument == "--console") {
      std::string address;
      if (!value(argument, inlineValue, address)) return false;
      // An empty address is refused just below; passed on, it would override the settings' address
      // and read as console off in consoleSettingOf.
      result.options.console = address;
      return !address.empty() || refuse("--console needs [ADDRESS:]PORT");
    }
    if (argument == "--console-cert" || argument == "--console-key") {
      // Both options follow the same rules and differ only in the field this reference picks. That
      // the two come as a pair is checked after all arguments are read.
      std::string& file =
          argument == "--console-cert" ? result.options.consoleCert : result.options.consoleKey;
      if (!value(argument, inlineValue, file)) return false;
      return !file.empty() || refuse(argument + " needs a file");
    }
    // Words that belong to no option end here as well, since the program takes no positional
    // arguments.
    return refuse("unknown option \"" + argument + "\" (see --help)");
  }
};

}  // namespace

// An empty list gives Action::Run with the default options.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  Reader reader{arguments};
  while (reader.next < arguments.size())
    if (!reader.readOne()) break;
  ParsedCommandLine& result = reader.result;
  // Help, version and an earlier refusal skip the combination checks, so "--help --json" still
  // shows the help and a first error is not overwritten by a later one.
  if (result.action == ParsedCommandLine::Action::Run) {
    // True when an option was given that has a meaning only with --report.
    bool reportOnly = reader.sinceGiven || result.options.reportJson || !result.options.reportHtml.empty();
    if (reader.report && reader.notifyTest) {
      reader.refuse("--report and --notify-test go separately");
    } else if (reader.report) {
      // The report goes out in one form per run, either as JSON or as a page.
      if (result.options.reportJson && !result.options.reportHtml.empty())
        reader.refuse("--json and --html go separately");
      else
        result.action = ParsedCommandLine::Action::Report;
    } else if (reportOnly) {
      reader.refuse("--since, --json and --html go with --report");
    } else if (reader.notifyTest) {
      // The two pair checks after this branch are not reached for a report or a notification test,
      // so they bind only ordinary runs.
      result.action = ParsedCommandLine::Action::NotifyTest;
    } else if (!result.options.practiceFaults.empty() && !result.options.practicePort) {
      // Tests whether the optional is set, not its number: a bare --practice stores port 0 and
      // still satisfies this.
      reader.refuse("--practice-faults goes with --practice");
    } else if (result.options.consoleCert.empty() != result.options.consoleKey.empty()) {
      // Unequal emptiness means exactly one of the two was given; both or neither pass.
      reader.refuse("--console-cert and --console-key go together");
    }
  }
  // `result` refers into the local Reader, and the return by value copies it out before the Reader
  // is gone.
  return result;
}

// Plain text with the limits and exit codes written out by hand: a change to kMinTimeScale or to
// an exit code constant does not reach it and has to be repeated here.
std::string usageText() {
  return "Usage: vidrella [options]\n"
         "Publishes short videos to the Sohu creator platform for many accounts.\n"
         "\n"
         "  --data-dir DIR       folder of data/setsoft.ini, data/list, huancun and img\n"
         "                       (default: the program's folder)\n"
         "  --set NAME=VALUE     after the settings are restored, set a control: an edit box's text,\n"
         "                       a check box or radio button 真/假 (1/0, true/false); repeatable\n"
         "  --headless           no window: start up, carry out the other options, then close as the\n"
         "                       close button does (SIGINT or SIGTERM close the same way)\n"
         "  --practice[=PORT]    serve the practice platform on 127.0.0.1 and publish there; creates\n"
         "                       sample accounts when the data folder has none. With --headless the\n"
         "                       program keeps serving until SIGINT or SIGTERM\n"
         "  --platform-url URL   publish to this platform address (scheme, host and optional port; http\n"
         "                       only on 127.x.x.x, localhost or [::1]) instead of the creator platform\n"
         "  --start              start a run once the accounts are loaded, as the 开始 button does; with\n"
         "                       --headless the program closes when the run ends by itself\n"
         "  --time-scale F       every wait of the program lasts F times as long (0.001 <= F <= 1) and its\n"
         "                       clock runs 1/F as fast from its start\n"
         "  --login ID           open the login setup of account ID, wait until its browser is closed,\n"
         "                       then close (its browser needs a display to show its window on)\n"
         "  --write-platform-profile  write the platform's built-in addresses, selectors and numbers to\n"
         "                       data/platform.json for editing (an existing file is kept), then end\n"
         "  --practice-variant renamed  the practice platform serves a changed page (other class names)\n"
         "  --practice-variant today  the practice platform serves the pages at today's addresses, with\n"
         "                       today's login page, titles of 5 to 72 characters and elements\n"
         "  --practice-faults LIST  with --practice: the practice platform misbehaves as LIST says\n"
         "                       (see the README, \"Practice faults\")\n"
         "  --check-accounts     open every account's browser and report whether it can publish (logged\n"
         "                       in, quota, material, covers); exit code 0 when all can, 1 otherwise\n"
         "  --report             print the run journal's figures per account (published, failed by\n"
         "                       reason, last success, last failure and its evidence folder) and exit\n"
         "  --since YYYY-MM-DD   with --report: only the journal from that day on\n"
         "  --json               with --report: the same as JSON\n"
         "  --html FILE          with --report: write the report page (charts, accounts that need a\n"
         "                       person, failures and their evidence) to FILE instead\n"
         "  --console [ADDRESS:]PORT  serve the remote console there (default address 127.0.0.1), in\n"
         "                       place of 编辑框_控制台地址; an address other than this machine's needs\n"
         "                       编辑框_控制台密码 (see the README, \"Remote console\"). With --headless "
         "the\n"
         "                       program keeps serving until SIGINT or SIGTERM\n"
         "  --console-cert FILE  with --console-key FILE: serve the console over HTTPS with this\n"
         "                       certificate and private key (PEM)\n"
         "  --notify-test        send one test message to the notification address of the settings,\n"
         "                       print what the service answered and exit (0 when it took the message)\n"
         "  --help               show this text\n"
         "  --version            show the program's version\n"
         "\n"
         "Exit codes: 0 done; 1 --check-accounts found an account that cannot publish (or none);\n"
         "2 a wrong option, a data folder that is not a writable folder or a remote console that cannot be\n"
         "served; 3 what was asked cannot be done here (no usable browser, the practice platform cannot\n"
         "start); 4 another vidrella uses the data folder.\n";
}

}  // namespace vidrella::app
