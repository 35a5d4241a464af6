/*
 * Runs headless Chromium as a child process and exchanges DevTools messages with it over two
 * pipes, each message being JSON ended by a zero byte. launch() must succeed first: it starts the
 * process, opens a page and stores the session id that page calls carry. Each page helper goes
 * through call(), which sends one numbered request and waits in readUntil() for the answer with
 * that number. Requests therefore run one at a time, and events that arrive in between are
 * dropped. close() ends the whole process group.
 */
#include "cdp_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace vidrella::practice::testing {

using namespace std::chrono_literals;

// A JSON string is also a JavaScript literal: quotes and backslashes in a selector are escaped and
// can't end the string early.
std::string jsString(const std::string& text) {
  return nlohmann::json(text).dump();
}

// Ends the browser even when a test returns early; after an explicit close() this does nothing.
CdpPipeBrowser::~CdpPipeBrowser() {
  close();
}

bool CdpPipeBrowser::launch(const std::string& userDataDir, const std::string& logPath) {
  int in[2], out[2];
  // Close-on-exec keeps stray pipe ends out of the browser. If it inherited the writing end of its
  // own input, it would never see that input close.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  std::vector<std::string> args = {"/usr/bin/chromium",
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + userDataDir,
                                   "about:blank"};
  // The pointers lead into the strings of `args`, which must stay unchanged until execv. The null
  // pointer marks the end of the list.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  pid_ = fork();
  if (pid_ == 0) {
    // The browser reads commands on fd 3 and writes answers on fd 4.
    const int readEnd = fcntl(in[0], F_DUPFD, 10);
    const int writeEnd = fcntl(out[1], F_DUPFD, 10);
    dup2(readEnd, 3);
    dup2(writeEnd, 4);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    // The child leads a process group with its own pid as number, which lets close() reach the
    // browser's helpers through -pid_.
    setpgid(0, 0);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    _exit(127);
  }
  // The child has its own copies of these. If the parent kept out[1], read() would never report
  // the end of the stream after the browser exits.
  if (log >= 0) ::close(log);
  ::close(in[0]);
  ::close(out[1]);
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  if (pid_ < 0) return false;

  // Sent to the browser itself, as there is no page session yet.
  const auto target = call("Target.createTarget", {{"url", "about:blank"}}, true);
  if (!target) return false;
  const auto attached =
      call("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}}, true);
  if (!attached) return false;
  sessionId_ = (*attached)["sessionId"].get<std::string>();
  return call("Page.enable").has_value() && call("Runtime.enable").has_value();
}

void CdpPipeBrowser::close() {
  if (pid_ <= 0) return;
  call("Browser.close", Json::object(), true);
  int status = 0;
  // Waits up to 100 times 50 ms, five seconds. Once waitpid has collected the process, the call
  // below returns -1 and not 0, so the forced kill is for a browser still running.
  for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  kill(-pid_, SIGKILL);  // helpers of the browser left in its process group
  ::close(toBrowser_);
  ::close(fromBrowser_);
  // Turns later calls to call() and close() into no-ops.
  pid_ = -1;
}

std::optional<CdpPipeBrowser::Json> CdpPipeBrowser::call(const std::string& method, const Json& params,
                                                         bool onBrowser) {
  if (pid_ <= 0) return std::nullopt;
  const int id = nextId_++;
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!onBrowser) message["sessionId"] = sessionId_;
  std::string text = message.dump();
  // The zero byte marks the end of the message. It can't occur inside, since JSON text escapes
  // control characters.
  text.push_back('\0');
  // A pipe may accept only part of a long message, so the rest is sent in further rounds.
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = write(toBrowser_, text.data() + sent, text.size() - sent);
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }
  return readUntil(id, std::chrono::steady_clock::now() + 15s);
}

// Bytes behind the wanted answer stay in `buffer_` for the next call. An answer that arrives after
// its call timed out is skipped later, because its number no longer matches.
std::optional<CdpPipeBrowser::Json> CdpPipeBrowser::readUntil(
    int id, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    for (std::size_t end; (end = buffer_.find('\0')) != std::string::npos;) {
      const Json message = Json::parse(buffer_.substr(0, end), nullptr, false);
      buffer_.erase(0, end + 1);
      // Events carry no id and count as -1, which never matches as the numbers start at 1. Text
      // that isn't valid JSON is no object and is skipped too.
      if (message.is_object() && message.value("id", -1) == id) {
        if (message.contains("error")) return std::nullopt;
        return message.value("result", Json::object());
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{fromBrowser_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = read(fromBrowser_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool CdpPipeBrowser::navigate(const std::string& url) {
  const auto result = call("Page.navigate", {{"url", url}});
  // The call itself can succeed although the page could not be reached; the reason is then in
  // errorText. The page may still be loading on return.
  return result && !result->contains("errorText");
}

// Null also stands for a failed call and for an expression that gives undefined.
CdpPipeBrowser::Json CdpPipeBrowser::eval(const std::string& expression) {
  const auto result =
      call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (!result || result->contains("exceptionDetails")) return nullptr;
  return (*result)["result"].value("value", Json());
}

bool CdpPipeBrowser::waitFor(const std::string& expression, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The double negation makes any result a boolean. A failed evaluation counts as "not yet" and
    // is tried again.
    const Json value = eval("!!(" + expression + ")");
    if (value.is_boolean() && value.get<bool>()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// `match` counts from 1 and the script from 0. A missing element and an empty one both give "".
std::string CdpPipeBrowser::text(const std::string& selector, int match) {
  const Json value = eval("(() => { const e = document.querySelectorAll(" + jsString(selector) + ")[" +
                          std::to_string(match - 1) + "]; return e ? e.textContent : ''; })()");
  return value.is_string() ? value.get<std::string>() : "";
}

// The point is measured after scrolling, since mouse events use viewport coordinates: a left edge
// of 100 and a width of 40 give x = 120. The click lands on whatever is topmost there.
bool CdpPipeBrowser::click(const std::string& selector, int match) {
  const Json point = eval(
      "(() => { const e = document.querySelectorAll(" + jsString(selector) + ")[" +
      std::to_string(match - 1) +
      "]; if (!e) return null; e.scrollIntoView({block: 'center'});"
      " const r = e.getBoundingClientRect(); return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()");
  if (!point.is_object()) return false;
  const double x = point["x"], y = point["y"];
  Json event = {{"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}};
  event["type"] = "mouseMoved";
  if (!call("Input.dispatchMouseEvent", event)) return false;
  event["type"] = "mousePressed";
  if (!call("Input.dispatchMouseEvent", event)) return false;
  event["type"] = "mouseReleased";
  return call("Input.dispatchMouseEvent", event).has_value();
}

// The text goes to the focused element, so a click on the field comes first.
bool CdpPipeBrowser::type(const std::string& text) {
  return call("Input.insertText", {{"text", text}}).has_value();
}

// Without returnByValue the answer is a handle to the element, which the file call needs. A
// position past the last input gives undefined, which has no handle, and the result is false.
bool CdpPipeBrowser::setFile(int input, const std::string& path) {
  const auto found = call(
      "Runtime.evaluate",
      {{"expression", "document.querySelectorAll('input[type=file]')[" + std::to_string(input - 1) + "]"}});
  if (!found || !(*found)["result"].contains("objectId")) return false;
  return call("DOM.setFileInputFiles", {{"files", {path}}, {"objectId", (*found)["result"]["objectId"]}})
      .has_value();
}

}  // namespace vidrella::practice::testing
