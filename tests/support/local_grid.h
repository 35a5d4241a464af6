#pragma once
// A real Selenium Grid on 127.0.0.1 for a test suite (scripts/local-grid.sh: a hub and two nodes that
// grant headless-capable Chromium sessions), stopped with every browser it started when this object
// goes. POSIX only: the Grid runs Java, ChromeDriver and Chromium.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#ifndef VIDRELLA_LOCAL_GRID_SCRIPT
#error "VIDRELLA_LOCAL_GRID_SCRIPT names scripts/local-grid.sh"
#endif

namespace vidrella::testing {

class LocalGrid {
 public:
  struct Options {
    int firstNodeSessions = 2;
    int secondNodeSessions = 2;
    int sessionRequestTimeoutSeconds = 0;  // 0: the hub's own default
  };

  // Why a Grid cannot run on this machine ("" when it can); tests skip with it.
  static std::string missingPrerequisite() {
    if (std::system("command -v java >/dev/null 2>&1") != 0) return "java is not installed";
    if (access("/usr/bin/chromedriver", X_OK) != 0) return "chromedriver is not installed";
    if (access("/usr/bin/chromium", X_OK) != 0) return "chromium is not installed";
    return "";
  }

  explicit LocalGrid(Options options) {
    char folder[] = "/tmp/vidrella-grid-test.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      failure_ = "no state folder";
      return;
    }
    state_ = folder;
    std::string command = std::string("bash '") + VIDRELLA_LOCAL_GRID_SCRIPT + "' start --state '" + state_ +
                          "' --node-sessions " + std::to_string(options.firstNodeSessions) + "," +
                          std::to_string(options.secondNodeSessions);
    if (options.sessionRequestTimeoutSeconds > 0) {
      command += " --session-request-timeout " + std::to_string(options.sessionRequestTimeoutSeconds);
    }
    command += " 2>'" + state_ + "/start.err'";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) {
      failure_ = "cannot run " + command;
      return;
    }
    std::string lastLine;
    char line[512];
    while (std::fgets(line, sizeof line, output) != nullptr) {
      lastLine = line;
      while (!lastLine.empty() && (lastLine.back() == '\n' || lastLine.back() == '\r')) lastLine.pop_back();
    }
    const int status = pclose(output);
    if (status != 0 || lastLine.rfind("http://", 0) != 0) {
      failure_ = "the local Grid did not start: " + lastLinesOf(state_ + "/start.err", 3) + " (logs in " +
                 state_ + ")";
      return;
    }
    address_ = lastLine;
  }

  ~LocalGrid() {
    if (state_.empty()) return;
    const std::string command = std::string("bash '") + VIDRELLA_LOCAL_GRID_SCRIPT + "' stop --state '" +
                                state_ + "' >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
    if (!address_.empty()) {  // a Grid that failed to start keeps its logs for a look
      std::error_code ignored;
      std::filesystem::remove_all(state_, ignored);
    }
  }

  LocalGrid(const LocalGrid&) = delete;
  LocalGrid& operator=(const LocalGrid&) = delete;

  bool started() const { return !address_.empty(); }
  // "http://127.0.0.1:<port>"
  const std::string& address() const { return address_; }
  const std::string& failure() const { return failure_; }
  const std::string& stateFolder() const { return state_; }

 private:
  static std::string lastLinesOf(const std::string& path, std::size_t count) {
    std::ifstream in(path);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
      if (lines.size() > count) lines.pop_front();
    }
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " | ") + line;
    return text.empty() ? "nothing on its error output" : text;
  }

  std::string state_;
  std::string address_;
  std::string failure_;
};

}  // namespace vidrella::testing
