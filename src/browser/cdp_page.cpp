/*
 * Drives one browser tab through protocol commands: going to addresses, waiting for documents,
 * reading, clicking, typing and relaying live pictures. Work on elements runs as JavaScript
 * functions in an isolated world, whose context id is cached and renewed when the document
 * changes; mouse, touch and key input goes through Input commands. Activation and the target's
 * address are asked of the browser's session, the rest of the page's own. The context id, the
 * screencast relay and the noted texts are shared between threads, each under a mutex that is not
 * held while a command is sent.
 */
#include "browser/cdp_page.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <thread>

#include "common/base64.h"
#include "common/file_util.h"
#include "common/random_draw.h"

namespace vidrella::browser {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// An isolated world shares the page's DOM but not its JavaScript globals, so variables and
// overrides of the page's scripts do not reach the functions below.
constexpr std::string_view kWorldName = "vidrella";

// A failure of our own making: the browser answered, but not with what the operation needed.
DriverResult<bool> refused(FailureKind kind, std::string_view words) {
  return DriverResult<bool>::failed(kind, std::string(words), false);
}

DriverResult<bool> notFound() {
  return refused(FailureKind::ElementNotFound, "element not found");
}

DriverResult<bool> stopped() {
  return refused(FailureKind::Stopped, "stopped");
}

// The browser answered without doing what it was asked: a script came back with something else than
// done, or the document never came.
DriverResult<bool> notCarriedOut() {
  return refused(FailureKind::Protocol, "the browser did not carry it out");
}

// Keeps only whether the command succeeded, for commands whose reply carries nothing the caller
// needs.
DriverResult<bool> carriedOut(const CdpResult& r) {
  return r.ok() ? DriverResult<bool>(true) : r.failureAs(false);
}

CdpResult scriptThrew() {
  return CdpResult::failed(FailureKind::Protocol, "script threw");
}

CdpResult noScriptContext() {
  return CdpResult::failed(FailureKind::Protocol, "no script context");
}

// Every element script starts with this helper: the n-th match in document order, null for none or for
// a selector the browser rejects.
#define VIDRELLA_NTH                                                     \
  "const nth = (selector, n) => {"                                       \
  "  try { return document.querySelectorAll(selector)[n - 1] || null; }" \
  "  catch (e) { return null; } };"

// null means that no element matched, while an element without text gives ''; elementText relies
// on the difference. Elements without innerText, such as SVG ones, fall back to textContent.
constexpr std::string_view kElementText = "function (selector, n) {" VIDRELLA_NTH R"(
  const el = nth(selector, n);
  if (!el) return null;
  const text = ('innerText' in el) ? el.innerText : el.textContent;
  return text == null ? '' : String(text);
})";

// Scrolls the element into view and gives its centre when a real click there would reach it; otherwise
// clicks it through its own click().
constexpr std::string_view kClickPoint = "function (selector, n) {" VIDRELLA_NTH R"(
  const el = nth(selector, n);
  if (!el) return { found: false };
  el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
  const r = el.getBoundingClientRect();
  if (r.width > 0 && r.height > 0) {
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    if (hit && (hit === el || el.contains(hit))) return { found: true, x, y };
  }
  if (typeof el.click === 'function') el.click();
  else el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  return { found: true, clicked: true };
})";

// Puts the caret at the end, so that typed text follows what is already there. Some input types,
// such as email, throw on setSelectionRange, hence the try. The result tells whether the focus
// really landed on the element or inside it: a disabled input gives false.
constexpr std::string_view kFocus = "function (selector, n) {" VIDRELLA_NTH R"(
  const el = nth(selector, n);
  if (!el) return false;
  el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
  el.focus();
  if (typeof el.setSelectionRange === 'function' && typeof el.value === 'string') {
    try { el.setSelectionRange(el.value.length, el.value.length); } catch (e) {}
  } else if (el.isContentEditable) {
    const range = document.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }
  const active = document.activeElement;
  return active === el || el.contains(active);
})";

// Uses the element class's own value setter, so frameworks that watch the property see the change.
constexpr std::string_view kSetValue = "function (selector, n, text) {" VIDRELLA_NTH R"(
  const el = nth(selector, n);
  if (!el) return false;
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement ||
      el instanceof HTMLSelectElement) {
    let proto = Object.getPrototypeOf(el), descriptor;
    while (proto && !(descriptor = Object.getOwnPropertyDescriptor(proto, 'value')))
      proto = Object.getPrototypeOf(proto);
    if (descriptor && descriptor.set) descriptor.set.call(el, text); else el.value = text;
  } else if (el.isContentEditable) {
    el.textContent = text;
  } else {
    return false;
  }
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
})";

// Returns the element itself, so it must be called with byValue false to get a handle. Null stands
// for no match as well as for an element that is no file input.
constexpr std::string_view kFileInput = "function (selector, n) {" VIDRELLA_NTH R"(
  const el = nth(selector, n);
  return el instanceof HTMLInputElement && el.type === 'file' ? el : null;
})";

// outerHTML leaves the doctype out, so it is serialized separately and put in front.
constexpr std::string_view kHtml = R"(function () {
  const root = document.documentElement;
  if (!root) return '';
  const doctype = document.doctype ? new XMLSerializer().serializeToString(document.doctype) + '\n' : '';
  return doctype + root.outerHTML;
})";

// 0 stands for no navigation entry or a browser that does not report the status.
constexpr std::string_view kHttpStatus = R"(function () {
  const entry = performance.getEntriesByType('navigation')[0];
  return entry && typeof entry.responseStatus === 'number' ? entry.responseStatus : 0;
})";

// The status overlay: an element of our own tag with its own shadow tree, ignored by the mouse, on top
// of everything; a new text replaces the element.
constexpr std::string_view kStatus = R"(function (text) {
  for (const old of document.querySelectorAll('vidrella-status')) old.remove();
  const root = document.documentElement;
  if (!root) return false;
  const host = document.createElement('vidrella-status');
  host.style.cssText = 'all: initial; position: fixed; left: 0; top: 0; z-index: 2147483647;' +
                       'pointer-events: none;';
  const shadow = host.attachShadow({ mode: 'open' });
  const box = document.createElement('div');
  box.style.cssText = 'font: 14px/1.4 sans-serif; color: #fff; background: rgba(0, 0, 0, 0.72);' +
                      'padding: 4px 10px; border-bottom-right-radius: 6px; white-space: pre;';
  box.textContent = text;
  shadow.appendChild(box);
  root.appendChild(host);
  return true;
})";

#undef VIDRELLA_NTH

// Wraps each value the way Runtime.callFunctionOn wants its arguments: args({"#a", 2}) gives
// [{"value": "#a"}, {"value": 2}].
json args(std::initializer_list<json> values) {
  json list = json::array();
  for (const auto& v : values) list.push_back({{"value", v}});
  return list;
}

// The browser's own words when the document our world lived in went away ("Cannot find context with
// specified id", "Execution context was destroyed"): the protocol gives these no code of their own.
bool isContextGone(const CdpResult& r) {
  // The match is on a word, so any protocol error that mentions a context counts; it costs
  // callInWorld one more try and keeps pollDocument asking.
  const std::string& words = r.message();
  return r.failure() == FailureKind::Protocol &&
         (words.find("context") != std::string::npos || words.find("Context") != std::string::npos);
}

// The characters of a UTF-8 text, each as its own piece (a CR LF pair stays together).
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. A stray
    // continuation byte (0x80 to 0xBF) counts as one, so the loop always moves on. "a\r\né" is
    // five bytes and gives three pieces, starting at 0, 1 and 3.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead == '\r' && i + 1 < text.size() && text[i + 1] == '\n') length = 2;
    // A text cut off inside a character gives a shorter last piece instead of reaching past the
    // end.
    length = std::min(length, text.size() - i);
    pieces.push_back(text.substr(i, length));
    i += length;
  }
  return pieces;
}

}  // namespace

CdpPage::CdpPage(int handle, int browserId, std::string targetId, std::shared_ptr<CdpSession> session,
                 std::shared_ptr<CdpSession> browserSession, CdpTimeouts timeouts, Clock& clock)
    : handle_(handle),
      browserId_(browserId),
      targetId_(std::move(targetId)),
      session_(std::move(session)),
      browserSession_(std::move(browserSession)),
      timeouts_(timeouts),
      clock_(clock) {}

// Handles start at 1 and come from one atomic counter for all pages, so pages made on different
// threads get different ones.
int CdpPage::nextHandle() {
  static std::atomic<int> last{0};
  return ++last;
}

CdpResult CdpPage::command(std::string_view method, json params, std::stop_token stop) {
  return session_->call(method, std::move(params), timeouts_.call, stop);
}

DriverResult<bool> CdpPage::activate(std::stop_token stop) {
  return carriedOut(
      browserSession_->call("Target.activateTarget", {{"targetId", targetId_}}, timeouts_.call, stop));
}

// Success means that the browser took the address, not that the document is complete; waitLoaded
// asks about that. The load timeout applies because the reply can wait on the network.
DriverResult<bool> CdpPage::navigate(std::string_view url, std::stop_token stop) {
  CdpResult r = session_->call("Page.navigate", {{"url", url}}, timeouts_.load, stop);
  if (!r.ok()) return r.failureAs(false);
  // The browser's reason for not going there ("net::ERR_CONNECTION_REFUSED").
  if (std::string why = memberOr(r.value(), "errorText", std::string()); !why.empty())
    return refused(FailureKind::Protocol, why);
  return true;
}

void CdpPage::noteDialog(std::string text) {
  std::lock_guard lock(dialogMutex_);
  lastDialog_ = std::move(text);
}

std::string CdpPage::lastDialog() const {
  std::lock_guard lock(dialogMutex_);
  return lastDialog_;
}

void CdpPage::noteProxyRefusal(std::string text) {
  std::lock_guard lock(dialogMutex_);
  proxyRefusal_ = std::move(text);
}

std::string CdpPage::proxyRefusal() const {
  std::lock_guard lock(dialogMutex_);
  return proxyRefusal_;
}

DriverResult<bool> CdpPage::waitLoaded(std::stop_token stop) {
  return pollDocument(timeouts_.load, stop,
                      [this](const std::string& readyState, const std::string& href, std::stop_token s) {
                        // A new tab's empty document is already "complete", so about:blank counts
                        // only when the target's address is about:blank too. With a navigation to
                        // another address under way, url gives that address and the poll goes on.
                        // A failed url has no such value and also keeps it going.
                        return readyState == "complete" &&
                               (href != "about:blank" || url(s).value() == "about:blank");
                      });
}

// Any address but about:blank is enough, whatever the ready state. A tab that stays on about:blank
// uses up the whole limit and then fails.
DriverResult<bool> CdpPage::waitCommitted(std::chrono::milliseconds limit, std::stop_token stop) {
  return pollDocument(limit, stop, [](const std::string&, const std::string& href, std::stop_token) {
    return href != "about:blank";
  });
}

// A new tab shows an empty document until its first navigation commits; the target's URL is already the
// new one by then, so the document's own address tells whether the page has really arrived.
// Out of time, the poll tells the last failure of its questions, if one failed.
DriverResult<bool> CdpPage::pollDocument(std::chrono::milliseconds limit, std::stop_token stop,
                                         const DocumentCheck& done) {
  auto deadline = clock_.now() + limit;
  DriverResult<bool> outOfTime = notCarriedOut();
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_.now());
    if (left <= 0ms) return outOfTime;
    // One question may not outlast the poll: with 300 ms left and a call timeout of 10 s, it gets
    // 300 ms.
    CdpResult r = session_->call(
        "Runtime.evaluate", {{"expression", "[document.readyState, location.href]"}, {"returnByValue", true}},
        std::min(left, timeouts_.call), stop);
    // A failed command gives null here, which the array check turns away. The conditional makes a
    // copy, and the reference keeps that copy alive for the rest of the round.
    const json& value = r.ok() ? member(member(r.value(), "result"), "value") : json();
    if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string() &&
        done(value[0].get<std::string>(), value[1].get<std::string>(), stop)) {
      return true;
    }
    if (!r.ok()) {
      // A vanished context or a slow answer is ordinary while documents change, so these are only
      // remembered for the end. Other failures end the poll at once, including BrowserGone, which
      // call gives in place of a timeout when the browser no longer answers.
      if (!isContextGone(r) && r.failure() != FailureKind::Timeout) return r.failureAs(false);
      outOfTime = r.failureAs(false);
    }
    if (!pause(20ms, stop)) return stopped();
  }
}

DriverResult<std::string> CdpPage::url(std::stop_token stop) {
  // The browser can already name an address whose document has not committed; waitLoaded builds on
  // that.
  CdpResult r =
      browserSession_->call("Target.getTargetInfo", {{"targetId", targetId_}}, timeouts_.call, stop);
  if (!r.ok()) return r.failureAs(std::string());
  // The browser may answer for a page that is no longer alive; that counts as success with an
  // empty address.
  if (!alive()) return std::string();
  return memberOr(member(r.value(), "targetInfo"), "url", std::string());
}

DriverResult<std::string> CdpPage::html(std::stop_token stop) {
  CdpResult r = callInWorld(kHtml, json::array(), true, stop);
  if (!r.ok()) return r.failureAs(std::string());
  return r.value().is_string() ? r.value().get<std::string>() : "";
}

DriverResult<int> CdpPage::httpStatus(std::stop_token stop) {
  CdpResult r = callInWorld(kHttpStatus, json::array(), true, stop);
  if (!r.ok()) return r.failureAs(0);
  return r.value().is_number_integer() ? r.value().get<int>() : 0;
}

DriverResult<std::string> CdpPage::screenshot(std::stop_token stop) {
  // The picture arrives as base64 text in "data"; the caller gets the decoded PNG bytes.
  CdpResult r = session_->call("Page.captureScreenshot", {{"format", "png"}}, timeouts_.call, stop);
  if (!r.ok()) return r.failureAs(std::string());
  return base64Decoded(memberOr(r.value(), "data", std::string()));
}

DriverResult<bool> CdpPage::reload(bool ignoreCache, std::stop_token stop) {
  return carriedOut(session_->call("Page.reload", {{"ignoreCache", ignoreCache}}, timeouts_.call, stop));
}

DriverResult<bool> CdpPage::showStatus(std::string_view text, std::stop_token stop) {
  CdpResult r = callInWorld(kStatus, args({text}), true, stop);
  if (!r.ok()) return r.failureAs(false);
  // The script gives false when the document has no root element to hold the overlay, and a value
  // of another type does not equal true either.
  return r.value() == true ? DriverResult<bool>(true) : notCarriedOut();
}

DriverResult<std::string> CdpPage::elementText(std::string_view selector, int match, std::stop_token stop) {
  // Matches count from 1, and the script reads index n - 1: match 3 reads index 2, while 0 or a
  // negative number is raised to 1 and reads index 0.
  CdpResult r = callInWorld(kElementText, args({selector, std::max(match, 1)}), true, stop);
  if (!r.ok()) return r.failureAs(std::string());
  if (r.value().is_null()) return notFound().failureAs(std::string());
  return r.value().is_string() ? r.value().get<std::string>() : "";
}

// The script either gives a point or has already clicked by itself, because the element has no
// size or something else lies over its centre. An element at left 100, top 50, 40 wide and 20 high
// gives the point (120, 60), which then gets real mouse events.
DriverResult<bool> CdpPage::click(std::string_view selector, int match, std::stop_token stop) {
  CdpResult r = callInWorld(kClickPoint, args({selector, std::max(match, 1)}), true, stop);
  if (!r.ok()) return r.failureAs(false);
  if (!memberOr(r.value(), "found", false)) return notFound();
  // Must come before the mouse events, or an element clicked by the script would be clicked again,
  // at (0, 0).
  if (memberOr(r.value(), "clicked", false)) return true;
  return mouseClickAt(memberOr(r.value(), "x", 0.0), memberOr(r.value(), "y", 0.0), stop);
}

// The move comes first so that the page sees the pointer arrive before the press, as with a real
// mouse. "buttons" is the set of buttons held after the event: 1 for left during the press, 0 once
// released. The first failure ends the sequence.
DriverResult<bool> CdpPage::mouseClickAt(double x, double y, std::stop_token stop) {
  const json moved = {{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"button", "none"}};
  const json pressed = {{"type", "mousePressed"}, {"x", x},       {"y", y},
                        {"button", "left"},       {"buttons", 1}, {"clickCount", 1}};
  const json released = {{"type", "mouseReleased"}, {"x", x},       {"y", y},
                         {"button", "left"},        {"buttons", 0}, {"clickCount", 1}};
  for (const json* event : {&moved, &pressed, &released}) {
    if (CdpResult r = command("Input.dispatchMouseEvent", *event, stop); !r.ok()) return r.failureAs(false);
  }
  return true;
}

DriverResult<bool> CdpPage::type(std::string_view selector, std::string_view text, const TypeOptions& options,
                                 std::stop_token stop) {
  // With focusFirst 0 the selector is not used and the text goes wherever the focus is. An element
  // that exists but does not take the focus is also reported as not found.
  if (options.focusFirst != 0) {
    CdpResult r = callInWorld(kFocus, args({selector, std::max(options.matchNumber, 1)}), true, stop);
    if (!r.ok()) return r.failureAs(false);
    if (r.value() != true) return notFound();
  }
  return insertText(text, options, stop);
}

bool CdpPage::pause(std::chrono::milliseconds duration, std::stop_token stop) {
  // The second check catches a stop requested just as the wait ran out.
  return clock_.waitFor(duration, stop) && !stop.stop_requested();
}

DriverResult<bool> CdpPage::insertText(std::string_view text, const TypeOptions& options,
                                       std::stop_token stop) {
  // The bounds may come in either order, and negative ones become 0. With 120 and 80, low is 80
  // and high 120; a draw of 100 gives 100 % 41 = 18, so a delay of 98 ms.
  int low = std::max(0, std::min(options.minDelayMs, options.maxDelayMs));
  int high = std::max(0, std::max(options.minDelayMs, options.maxDelayMs));
  // Without delays the whole text goes in one command instead of one for each character.
  if (high == 0) return carriedOut(command("Input.insertText", {{"text", text}}, stop));
  for (std::string_view piece : characters(text)) {
    int delay = low + (high > low ? RandomDraw::value(clock_) % (high - low + 1) : 0);
    // The pause comes before each piece, the first included. A stop here leaves the pieces already
    // typed in the field.
    if (!pause(std::chrono::milliseconds(delay), stop)) return stopped();
    if (CdpResult r = command("Input.insertText", {{"text", piece}}, stop); !r.ok())
      return r.failureAs(false);
  }
  return true;
}

DriverResult<bool> CdpPage::setValue(std::string_view selector, std::string_view text, std::stop_token stop) {
  // The 1 means that the first match is always the one set. The script's false covers a missing
  // element and one that holds no editable value, so both come back as not found.
  CdpResult r = callInWorld(kSetValue, args({selector, 1, text}), true, stop);
  if (!r.ok()) return r.failureAs(false);
  return r.value() == true ? DriverResult<bool>(true) : notFound();
}

DriverResult<bool> CdpPage::setInputFile(std::string_view selector, int match, std::string_view path,
                                         std::stop_token stop, const FileCarrier& carry) {
  std::error_code ec;
  std::filesystem::path file = files::toFsPath(path);
  if (!std::filesystem::is_regular_file(file, ec))
    return refused(FailureKind::Protocol, "no such file: " + std::string(path));
  // The browser has a working directory of its own, so a relative path could mean another file
  // there.
  std::string absolute = files::fromFsPath(std::filesystem::absolute(file, ec));
  CdpResult r = callInWorld(kFileInput, args({selector, std::max(match, 1)}), false, stop);
  if (!r.ok()) return r.failureAs(false);
  std::string objectId = memberOr(r.value(), "objectId", std::string());
  // A null result carries no objectId, so this catches both a missing element and one that is no
  // file input.
  if (objectId.empty()) return notFound();
  std::string forBrowser = absolute;
  if (carry) {
    std::string error;
    std::optional<std::string> carried = carry(absolute, stop, error);
    // carry takes the local path and gives the one the browser is to open. Without it, the local
    // path is used as it is.
    if (!carried) {
      releaseObject(objectId);
      if (stop.stop_requested()) return stopped();
      return refused(FailureKind::Protocol, "the file did not reach the browser's machine: " + error);
    }
    forBrowser = *carried;
  }
  CdpResult given = command("DOM.setFileInputFiles", {{"files", {forBrowser}}, {"objectId", objectId}}, stop);
  // The handle is released on failure too, and the outcome is kept in `given` first. releaseObject
  // passes an empty stop token because exchange would give up before sending once a stop is
  // requested.
  releaseObject(objectId);
  return carriedOut(given);
}

// The file input's handle is let go whether or not the browser still has it: nothing waits on that.
void CdpPage::releaseObject(const std::string& objectId) {
  (void)command("Runtime.releaseObject", {{"objectId", objectId}}, {});
}

// Runs in the page's own world, unlike callInWorld, so the expression sees the page's variables. A
// promise is waited for, and a result without a value, such as undefined, comes back as null.
CdpResult CdpPage::evaluate(std::string_view expression, std::stop_token stop) {
  CdpResult r = command("Runtime.evaluate",
                        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, stop);
  if (!r.ok()) return r;
  // A script that throws still gets a successful protocol reply; only this member tells.
  if (r.value().contains("exceptionDetails")) return scriptThrew();
  return member(member(r.value(), "result"), "value");
}

// Our world's context in the current document; 0 when the browser would not make one.
int CdpPage::worldContext(std::stop_token stop) {
  {
    std::lock_guard lock(contextMutex_);
    if (contextId_ != 0) return contextId_;
  }
  // The target id of a page is also the id of its main frame. The lock is not held here, so two
  // threads may both ask for a world; the id stored last is kept.
  CdpResult r =
      command("Page.createIsolatedWorld", {{"frameId", targetId_}, {"worldName", kWorldName}}, stop);
  if (!r.ok()) return 0;
  std::lock_guard lock(contextMutex_);
  contextId_ = memberOr(r.value(), "executionContextId", 0);
  return contextId_;
}

CdpResult CdpPage::callInWorld(std::string_view function, json arguments, bool byValue,
                               std::stop_token stop) {
  // The second try is for a document that was replaced in between: cached context 7 fails, is
  // cleared, and worldContext makes a new one. A function cut off midway may therefore run again
  // in the new document.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int context = worldContext(stop);
    if (context == 0) return noScriptContext();
    // `arguments` is copied, not moved, since a second try needs it again.
    CdpResult r = command("Runtime.callFunctionOn",
                          {{"functionDeclaration", function},
                           {"executionContextId", context},
                           {"arguments", arguments},
                           {"returnByValue", byValue},
                           {"awaitPromise", true}},
                          stop);
    if (r.ok()) {
      if (r.value().contains("exceptionDetails")) return scriptThrew();
      const json& result = member(r.value(), "result");
      // By value the caller gets the plain JSON value; otherwise the remote object's description,
      // whose "objectId" setInputFile uses.
      return byValue ? member(result, "value") : result;
    }
    if (!isContextGone(r)) return r;
    std::lock_guard lock(contextMutex_);
    // Another thread may have stored a newer id already; clearing only the one that failed keeps
    // that.
    if (contextId_ == context) contextId_ = 0;  // the document changed: make a new world
  }
  return noScriptContext();
}

DriverResult<bool> CdpPage::startScreencast(const ScreencastOptions& options, FrameHandler onFrame,
                                            std::stop_token stop) {
  std::shared_ptr<ScreencastRelay> relay;
  {
    std::lock_guard lock(screencastMutex_);
    relay = screencast_;
  }
  // A running screencast keeps its relay and only changes the handler. A new relay is put in place
  // before the command, because frames can arrive before the command's reply.
  if (relay) {
    relay->setHandler(std::move(onFrame));
  } else {
    relay = std::make_shared<ScreencastRelay>(session_, std::move(onFrame));
    std::shared_ptr<ScreencastRelay> replaced;
    {
      std::lock_guard lock(screencastMutex_);
      replaced = std::exchange(screencast_, relay);
    }
    if (replaced) replaced->end();  // of a start at the same time
  }
  // Out-of-range options are brought into range: quality 150 becomes 100, a width of 0 becomes 1.
  CdpResult r = command("Page.startScreencast",
                        {{"format", "jpeg"},
                         {"quality", std::clamp(options.quality, 0, 100)},
                         {"maxWidth", std::max(options.maxWidth, 1)},
                         {"maxHeight", std::max(options.maxHeight, 1)},
                         {"everyNthFrame", 1}},
                        stop);
  if (r.ok()) return true;
  {
    std::lock_guard lock(screencastMutex_);
    // A start on another thread may have put its own relay here; only ours is taken out.
    if (screencast_ == relay) screencast_.reset();
  }
  relay->end();
  return r.failureAs(false);
}

DriverResult<bool> CdpPage::stopScreencast(std::stop_token stop) {
  std::shared_ptr<ScreencastRelay> relay;
  {
    std::lock_guard lock(screencastMutex_);
    // The relay is taken out before the stop command, so frames still on their way find none and
    // takeScreencastFrame only acknowledges them.
    relay = std::move(screencast_);
  }
  if (relay) relay->end();
  if (!alive()) return true;  // its picture ended with it
  return carriedOut(command("Page.stopScreencast", json::object(), stop));
}

void CdpPage::takeScreencastFrame(const json& params) {
  std::shared_ptr<ScreencastRelay> relay;
  {
    std::lock_guard lock(screencastMutex_);
    relay = screencast_;
  }
  if (relay) {
    relay->take(params);
  } else if (const json& number = member(params, "sessionId"); number.is_number_integer()) {
    // This "sessionId" is the frame's number, not a protocol session. post does not wait, so this
    // may run on the reading thread, where a call would block the very thread that delivers its
    // reply.
    session_->post("Page.screencastFrameAck", {{"sessionId", number}});  // one sent before a stop
  }
}

namespace {
// buttonDown outlives the single event: a Move after a Press is sent as a drag with the left
// button held, and after a Release as a plain move.
json mouseEvent(const PointerInput& input, std::atomic<bool>& buttonDown) {
  json event = {{"x", input.x}, {"y", input.y}};
  switch (input.action) {
    case PointerAction::Press:
      buttonDown = true;
      event.update({{"type", "mousePressed"}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}});
      break;
    case PointerAction::Release:
      buttonDown = false;
      event.update({{"type", "mouseReleased"}, {"button", "left"}, {"buttons", 0}, {"clickCount", 1}});
      break;
    case PointerAction::Move: {
      const bool dragging = buttonDown;
      event.update(
          {{"type", "mouseMoved"}, {"button", dragging ? "left" : "none"}, {"buttons", dragging ? 1 : 0}});
      break;
    }
    case PointerAction::Wheel:
      event.update({{"type", "mouseWheel"}, {"deltaX", input.deltaX}, {"deltaY", input.deltaY}});
      break;
  }
  return event;
}

json touchEvent(const PointerInput& input) {
  const json finger = json::array({{{"x", input.x}, {"y", input.y}}});
  switch (input.action) {
    case PointerAction::Press:
      return {{"type", "touchStart"}, {"touchPoints", finger}};
    case PointerAction::Release:
      // touchEnd lists the fingers still on the screen; with a single finger there are none left.
      return {{"type", "touchEnd"}, {"touchPoints", json::array()}};
    default:
      return {{"type", "touchMove"}, {"touchPoints", finger}};
  }
}

// The keys a person may press in the live view, as a keyboard sends them.
struct KeyStroke {
  std::string_view key;
  int windowsVirtualKeyCode;
  std::string_view text;  // what the key types; Enter's "\r" is what submits a form
};
constexpr KeyStroke kKeyStrokes[] = {
    {"Enter", 13, "\r"},   {"Backspace", 8, ""},  {"Tab", 9, ""},      {"Escape", 27, ""},
    {"Delete", 46, ""},    {"ArrowLeft", 37, ""}, {"ArrowUp", 38, ""}, {"ArrowRight", 39, ""},
    {"ArrowDown", 40, ""}, {"Home", 36, ""},      {"End", 35, ""},
};
}  // namespace

DriverResult<bool> CdpPage::pointer(const PointerInput& input, std::stop_token stop) {
  // A wheel turn has no touch form here, so it goes out as a mouse event even for touch input.
  if (input.touch && input.action != PointerAction::Wheel)
    return carriedOut(command("Input.dispatchTouchEvent", touchEvent(input), stop));
  return carriedOut(command("Input.dispatchMouseEvent", mouseEvent(input, buttonDown_), stop));
}

DriverResult<bool> CdpPage::insertText(std::string_view text, std::stop_token stop) {
  return insertText(text, TypeOptions{}, stop);
}

DriverResult<bool> CdpPage::pressKey(std::string_view key, std::stop_token stop) {
  // The name must match exactly, case included: "enter" is refused.
  const auto* stroke = std::find_if(std::begin(kKeyStrokes), std::end(kKeyStrokes),
                                    [key](const KeyStroke& k) { return k.key == key; });
  if (stroke == std::end(kKeyStrokes)) return refused(FailureKind::Protocol, "not a key of the relay");
  // For the keys in the table the name and the physical code are the same word, so one string
  // serves both.
  json down = {{"type", "keyDown"},
               {"key", stroke->key},
               {"code", stroke->key},
               {"windowsVirtualKeyCode", stroke->windowsVirtualKeyCode}};
  if (!stroke->text.empty()) down["text"] = stroke->text;
  // The key comes up as it went down, but types nothing: Enter sends keyDown with "\r", then keyUp
  // with code 13 and no text.
  json up = down;
  up["type"] = "keyUp";
  up.erase("text");
  for (const json* event : {&down, &up}) {
    if (CdpResult r = command("Input.dispatchKeyEvent", *event, stop); !r.ok()) return r.failureAs(false);
  }
  return true;
}

}  // namespace vidrella::browser
