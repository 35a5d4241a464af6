// A stand-in for Chromium on Windows, for the tests of the browser launch: it reads its command line as
// Chromium does, takes Chromium's lock file in the profile, speaks enough of the DevTools protocol over
// the two inherited pipes named by --remote-debugging-io-pipes for the driver to come up and work on one
// "page", and starts a helper process of its own the way Chromium starts renderers. It has no pages: a
// script answer is canned.
//
// --stand-in-mode=MODE changes how it behaves:
//   (none)    answers as described;
//   exit      ends at once with exit code 3, before reading anything;
//   silent    reads every message and answers none;
//   deaf      answers the start-up, then never reads its pipe again.
// It writes "<its process id> <its helper's process id>" to <profile>/stand-in-pids.txt once both run.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr int kBadCommandLine = 2;
constexpr int kExitAtOnce = 3;
constexpr int kProfileInUse = 21;
constexpr char kSession[] = "STAND-IN-SESSION";
constexpr char kTarget[] = "STAND-IN-TARGET";

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr,
                      nullptr);
  return out;
}

struct CommandLine {
  bool pipeSwitch = false;
  std::wstring ioPipes;
  std::wstring userDataDir;
  std::wstring mode;
  std::wstring type;  // set for the helper process
  std::string startUrl = "about:blank";
};

// Switches are "--name" or "--name=value"; after "--" everything is an address, as with Chromium.
CommandLine parseCommandLine() {
  CommandLine parsed;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  bool switchesEnded = false;
  for (int i = 1; i < count; ++i) {
    std::wstring argument = argv[i];
    if (switchesEnded || argument.rfind(L"--", 0) != 0) {
      parsed.startUrl = utf8(argument);
      continue;
    }
    if (argument == L"--") {
      switchesEnded = true;
      continue;
    }
    std::size_t equals = argument.find(L'=');
    std::wstring name = argument.substr(2, equals == std::wstring::npos ? std::wstring::npos : equals - 2);
    std::wstring value = equals == std::wstring::npos ? L"" : argument.substr(equals + 1);
    if (name == L"remote-debugging-pipe") parsed.pipeSwitch = true;
    if (name == L"remote-debugging-io-pipes") parsed.ioPipes = value;
    if (name == L"user-data-dir") parsed.userDataDir = value;
    if (name == L"stand-in-mode") parsed.mode = value;
    if (name == L"type") parsed.type = value;
  }
  LocalFree(argv);
  return parsed;
}

// "<read>,<write>": two handle values as unsigned decimal numbers.
bool parsePipes(const std::wstring& text, HANDLE& read, HANDLE& write) {
  std::size_t comma = text.find(L',');
  if (comma == std::wstring::npos) return false;
  wchar_t* end = nullptr;
  std::uint64_t in = std::wcstoull(text.c_str(), &end, 10);
  if (end != text.c_str() + comma) return false;
  std::uint64_t out = std::wcstoull(text.c_str() + comma + 1, &end, 10);
  if (*end != L'\0' || in == 0 || out == 0) return false;
  read = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(in));
  write = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(out));
  DWORD flags = 0;
  return GetHandleInformation(read, &flags) && GetHandleInformation(write, &flags);
}

// Chromium keeps <profile>\lockfile open for writing, sharing reads only, while it runs.
HANDLE takeProfileLock(const std::wstring& profile) {
  CreateDirectoryW(profile.c_str(), nullptr);
  return CreateFileW((profile + L"\\lockfile").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The helper runs this same program with --type, inheriting no handle (Chromium hands its helpers
// only what they need, never the DevTools pipe).
DWORD startHelper() {
  wchar_t self[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return 0;
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --type=stand-in-helper";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // no output either: a helper left behind holds no test's output
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &info)) {
    return 0;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

void notePids(const std::wstring& profile, DWORD helper) {
  std::string text = std::to_string(GetCurrentProcessId()) + " " + std::to_string(helper);
  std::wstring file = profile + L"\\stand-in-pids.txt";
  std::wstring partial = file + L".partial";
  HANDLE h =
      CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

class Pipe {
 public:
  Pipe(HANDLE read, HANDLE write) : read_(read), write_(write) {}

  std::optional<std::string> read() {
    for (;;) {
      std::size_t end = buffer_.find('\0');
      if (end != std::string::npos) {
        std::string message = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return message;
      }
      char chunk[4096];
      DWORD got = 0;
      if (!ReadFile(read_, chunk, sizeof chunk, &got, nullptr) || got == 0) return std::nullopt;
      buffer_.append(chunk, got);
    }
  }

  void send(const json& message) {
    std::string framed = message.dump();
    framed.push_back('\0');
    DWORD sent = 0;
    for (std::size_t done = 0; done < framed.size(); done += sent) {
      if (!WriteFile(write_, framed.data() + done, static_cast<DWORD>(framed.size() - done), &sent,
                     nullptr)) {
        ExitProcess(0);  // the driver is gone
      }
    }
  }

 private:
  HANDLE read_;
  HANDLE write_;
  std::string buffer_;
};

class Browser {
 public:
  Browser(Pipe& pipe, std::string startUrl) : pipe_(pipe), url_(std::move(startUrl)) {}

  // Answers one command; false once the browser is to close.
  bool handle(const json& message) {
    json id = message.value("id", json());
    std::string method = message.value("method", "");
    std::string session = message.value("sessionId", "");
    json params = message.value("params", json::object());
    if (!session.empty() && session != kSession) {
      reply(id, session, {}, "Session with given id not found.");
      return true;
    }
    if (method == "Browser.close") {
      reply(id, session, json::object());
      return false;
    }
    std::optional<json> result =
        session.empty() ? browserCommand(method, params) : pageCommand(method, params);
    if (result) {
      reply(id, session, *result);
    } else {
      reply(id, session, {}, "'" + method + "' wasn't found");
    }
    if (method == "Target.setAutoAttach") announcePage();
    return true;
  }

  bool started() const { return announced_; }

 private:
  std::optional<json> browserCommand(const std::string& method, const json&) {
    if (method == "Target.setDiscoverTargets" || method == "Target.setAutoAttach" ||
        method == "Target.activateTarget") {
      return json::object();
    }
    if (method == "Target.getTargetInfo") return json{{"targetInfo", targetInfo()}};
    if (method == "Browser.getVersion") {
      return json{{"protocolVersion", "1.3"},
                  {"product", "StandIn/1.0"},
                  {"revision", "@0"},
                  {"userAgent", "Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 StandIn/1.0"},
                  {"jsVersion", "0.0"}};
    }
    return std::nullopt;
  }

  // No page lives here: a script has a canned answer, or throws.
  std::optional<json> pageCommand(const std::string& method, const json& params) {
    if (method == "Page.enable" || method == "Runtime.enable") return json::object();
    if (method != "Runtime.evaluate") return std::nullopt;
    std::string expression = params.value("expression", "");
    if (expression == "[document.readyState, location.href]") {
      return json{{"result", {{"type", "object"}, {"value", {"complete", url_}}}}};
    }
    if (expression == "6 * 7") return json{{"result", {{"type", "number"}, {"value", 42}}}};
    return json{{"result", {{"type", "object"}, {"subtype", "error"}}},
                {"exceptionDetails", {{"text", "Uncaught ReferenceError"}}}};
  }

  json targetInfo() const {
    return {{"targetId", kTarget}, {"type", "page"}, {"title", ""}, {"url", url_}, {"attached", true}};
  }

  void announcePage() {
    if (announced_) return;
    announced_ = true;
    pipe_.send(
        {{"method", "Target.attachedToTarget"},
         {"params", {{"sessionId", kSession}, {"targetInfo", targetInfo()}, {"waitingForDebugger", false}}}});
  }

  void reply(const json& id, const std::string& session, const json& result, const std::string& error = "") {
    json message = {{"id", id}};
    if (error.empty()) {
      message["result"] = result;
    } else {
      message["error"] = {{"code", -32601}, {"message", error}};
    }
    if (!session.empty()) message["sessionId"] = session;
    pipe_.send(message);
  }

  Pipe& pipe_;
  std::string url_;
  bool announced_ = false;
};

int runHelper() {
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main() {
  CommandLine commandLine = parseCommandLine();
  if (!commandLine.type.empty()) return runHelper();
  if (commandLine.mode == L"exit") return kExitAtOnce;
  HANDLE in = nullptr, out = nullptr;
  if (!commandLine.pipeSwitch || !parsePipes(commandLine.ioPipes, in, out) || commandLine.userDataDir.empty())
    return kBadCommandLine;
  HANDLE lock = takeProfileLock(commandLine.userDataDir);
  if (lock == INVALID_HANDLE_VALUE) return kProfileInUse;  // Chromium would hand over to the other browser
  notePids(commandLine.userDataDir, startHelper());

  Pipe pipe(in, out);
  Browser browser(pipe, commandLine.startUrl);
  while (auto text = pipe.read()) {
    json message = json::parse(*text, nullptr, false);
    if (!message.is_object()) continue;
    if (commandLine.mode == L"silent") continue;
    if (!browser.handle(message)) break;
    if (commandLine.mode == L"deaf" && browser.started()) Sleep(INFINITE);
  }
  // The helper is left running: ending it is the launching program's job.
  CloseHandle(lock);
  return 0;
}
