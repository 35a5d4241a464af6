#include "browser/cdp_page.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/file_util.h"
#include "common/random_draw.h"

namespace vidrella::browser {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kWorldName = "vidrella";
const std::string kNotFound = "element not found";

CdpResult failure(std::string error) {
  noteCallError(error);
  return {false, {}, std::move(error)};
}

// Every element script starts with this helper: the n-th match in document order, null for none or for
// a selector the browser rejects.
#define VIDRELLA_NTH                                                     \
  "const nth = (selector, n) => {"                                       \
  "  try { return document.querySelectorAll(selector)[n - 1] || null; }" \
  "  catch (e) { return null; } };"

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

constexpr std::string_view kFileInput = "function (selector, n) {" VIDRELLA_NTH R"(
  const el = nth(selector, n);
  return el instanceof HTMLInputElement && el.type === 'file' ? el : null;
})";

constexpr std::string_view kHtml = R"(function () {
  const root = document.documentElement;
  if (!root) return '';
  const doctype = document.doctype ? new XMLSerializer().serializeToString(document.doctype) + '\n' : '';
  return doctype + root.outerHTML;
})";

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

json args(std::initializer_list<json> values) {
  json list = json::array();
  for (const auto& v : values) list.push_back({{"value", v}});
  return list;
}

bool isContextGone(const std::string& error) {
  return error.find("context") != std::string::npos || error.find("Context") != std::string::npos;
}

// The characters of a UTF-8 text, each as its own piece (a CR LF pair stays together).
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead == '\r' && i + 1 < text.size() && text[i + 1] == '\n') length = 2;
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

int CdpPage::nextHandle() {
  static std::atomic<int> last{0};
  return ++last;
}

CdpResult CdpPage::command(std::string_view method, json params, std::stop_token stop) {
  return session_->call(method, std::move(params), timeouts_.call, stop);
}

bool CdpPage::activate(std::stop_token stop) {
  return browserSession_->call("Target.activateTarget", {{"targetId", targetId_}}, timeouts_.call, stop).ok;
}

bool CdpPage::navigate(std::string_view url, std::stop_token stop) {
  CdpResult r = session_->call("Page.navigate", {{"url", url}}, timeouts_.load, stop);
  return r.ok && memberOr(r.value, "errorText", std::string()).empty();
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

bool CdpPage::waitLoaded(std::stop_token stop) {
  return pollDocument(timeouts_.load, stop,
                      [this](const std::string& readyState, const std::string& href, std::stop_token s) {
                        return readyState == "complete" && (href != "about:blank" || url(s) == "about:blank");
                      });
}

bool CdpPage::waitCommitted(std::chrono::milliseconds limit, std::stop_token stop) {
  return pollDocument(limit, stop, [](const std::string&, const std::string& href, std::stop_token) {
    return href != "about:blank";
  });
}

// A new tab shows an empty document until its first navigation commits; the target's URL is already the
// new one by then, so the document's own address tells whether the page has really arrived.
bool CdpPage::pollDocument(std::chrono::milliseconds limit, std::stop_token stop, const DocumentCheck& done) {
  auto deadline = clock_.now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_.now());
    if (left <= 0ms) return false;
    CdpResult r = session_->call(
        "Runtime.evaluate", {{"expression", "[document.readyState, location.href]"}, {"returnByValue", true}},
        std::min(left, timeouts_.call), stop);
    const json& value = r.ok ? member(member(r.value, "result"), "value") : json();
    if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string() &&
        done(value[0].get<std::string>(), value[1].get<std::string>(), stop)) {
      return true;
    }
    if (!r.ok && !isContextGone(r.error) && r.error != "timed out") return false;
    if (!pause(20ms, stop)) return false;
  }
}

std::string CdpPage::url(std::stop_token stop) {
  CdpResult r =
      browserSession_->call("Target.getTargetInfo", {{"targetId", targetId_}}, timeouts_.call, stop);
  if (!r.ok || !alive()) return "";
  return memberOr(member(r.value, "targetInfo"), "url", std::string());
}

std::string CdpPage::html(std::stop_token stop) {
  CdpResult r = callInWorld(kHtml, json::array(), true, stop);
  return r.ok && r.value.is_string() ? r.value.get<std::string>() : "";
}

int CdpPage::httpStatus(std::stop_token stop) {
  CdpResult r = callInWorld(kHttpStatus, json::array(), true, stop);
  return r.ok && r.value.is_number_integer() ? r.value.get<int>() : 0;
}

namespace {
// Standard base64 (padding and line breaks ignored); "" when a character is not of the alphabet.
std::string fromBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=' || c == '\n' || c == '\r')
      continue;
    else
      return {};
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}
}  // namespace

std::string CdpPage::screenshot(std::stop_token stop) {
  CdpResult r = session_->call("Page.captureScreenshot", {{"format", "png"}}, timeouts_.call, stop);
  if (!r.ok) return "";
  return fromBase64(memberOr(r.value, "data", std::string()));
}

bool CdpPage::reload(bool ignoreCache, std::stop_token stop) {
  return session_->call("Page.reload", {{"ignoreCache", ignoreCache}}, timeouts_.call, stop).ok;
}

bool CdpPage::showStatus(std::string_view text, std::stop_token stop) {
  CdpResult r = callInWorld(kStatus, args({text}), true, stop);
  return r.ok && r.value == true;
}

std::string CdpPage::elementText(std::string_view selector, int match, std::stop_token stop) {
  CdpResult r = callInWorld(kElementText, args({selector, std::max(match, 1)}), true, stop);
  if (r.ok && r.value.is_null()) noteCallError(kNotFound);
  return r.ok && r.value.is_string() ? r.value.get<std::string>() : "";
}

bool CdpPage::click(std::string_view selector, int match, std::stop_token stop) {
  CdpResult r = callInWorld(kClickPoint, args({selector, std::max(match, 1)}), true, stop);
  if (!r.ok) return false;
  if (!memberOr(r.value, "found", false)) return notFound();
  if (memberOr(r.value, "clicked", false)) return true;
  return mouseClickAt(memberOr(r.value, "x", 0.0), memberOr(r.value, "y", 0.0), stop);
}

bool CdpPage::mouseClickAt(double x, double y, std::stop_token stop) {
  const json moved = {{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"button", "none"}};
  const json pressed = {{"type", "mousePressed"}, {"x", x},       {"y", y},
                        {"button", "left"},       {"buttons", 1}, {"clickCount", 1}};
  const json released = {{"type", "mouseReleased"}, {"x", x},       {"y", y},
                         {"button", "left"},        {"buttons", 0}, {"clickCount", 1}};
  for (const json* event : {&moved, &pressed, &released}) {
    if (!command("Input.dispatchMouseEvent", *event, stop).ok) return false;
  }
  return true;
}

bool CdpPage::type(std::string_view selector, std::string_view text, const TypeOptions& options,
                   std::stop_token stop) {
  if (options.focusFirst != 0) {
    CdpResult r = callInWorld(kFocus, args({selector, std::max(options.matchNumber, 1)}), true, stop);
    if (!r.ok) return false;
    if (r.value != true) return notFound();
  }
  return insertText(text, options, stop);
}

bool CdpPage::notFound() {
  noteCallError(kNotFound);
  return false;
}

bool CdpPage::pause(std::chrono::milliseconds duration, std::stop_token stop) {
  return clock_.waitFor(duration, stop) && !stop.stop_requested();
}

bool CdpPage::insertText(std::string_view text, const TypeOptions& options, std::stop_token stop) {
  int low = std::max(0, std::min(options.minDelayMs, options.maxDelayMs));
  int high = std::max(0, std::max(options.minDelayMs, options.maxDelayMs));
  if (high == 0) return command("Input.insertText", {{"text", text}}, stop).ok;
  for (std::string_view piece : characters(text)) {
    int delay = low + (high > low ? RandomDraw::value(clock_) % (high - low + 1) : 0);
    if (!pause(std::chrono::milliseconds(delay), stop)) return false;
    if (!command("Input.insertText", {{"text", piece}}, stop).ok) return false;
  }
  return true;
}

bool CdpPage::setValue(std::string_view selector, std::string_view text, std::stop_token stop) {
  CdpResult r = callInWorld(kSetValue, args({selector, 1, text}), true, stop);
  if (r.ok && r.value != true) return notFound();
  return r.ok;
}

bool CdpPage::setInputFile(std::string_view selector, int match, std::string_view path, std::stop_token stop,
                           const FileCarrier& carry) {
  std::error_code ec;
  std::filesystem::path file = files::toFsPath(path);
  if (!std::filesystem::is_regular_file(file, ec)) {
    noteCallError("no such file: " + std::string(path));
    return false;
  }
  std::string absolute = files::fromFsPath(std::filesystem::absolute(file, ec));
  CdpResult r = callInWorld(kFileInput, args({selector, std::max(match, 1)}), false, stop);
  if (!r.ok) return false;
  std::string objectId = memberOr(r.value, "objectId", std::string());
  if (objectId.empty()) return notFound();
  std::string forBrowser = absolute;
  if (carry) {
    std::string error;
    std::optional<std::string> carried = carry(absolute, stop, error);
    if (!carried) {
      command("Runtime.releaseObject", {{"objectId", objectId}}, {});
      noteCallError(stop.stop_requested() ? "stopped"
                                          : "the file did not reach the browser's machine: " + error);
      return false;
    }
    forBrowser = *carried;
  }
  CdpResult given = command("DOM.setFileInputFiles", {{"files", {forBrowser}}, {"objectId", objectId}}, stop);
  command("Runtime.releaseObject", {{"objectId", objectId}}, {});
  return given.ok;
}

CdpResult CdpPage::evaluate(std::string_view expression, std::stop_token stop) {
  CdpResult r = command("Runtime.evaluate",
                        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, stop);
  if (!r.ok) return r;
  if (r.value.contains("exceptionDetails")) return failure("script threw");
  return {true, member(member(r.value, "result"), "value"), {}};
}

int CdpPage::worldContext(std::stop_token stop) {
  {
    std::lock_guard lock(contextMutex_);
    if (contextId_ != 0) return contextId_;
  }
  CdpResult r =
      command("Page.createIsolatedWorld", {{"frameId", targetId_}, {"worldName", kWorldName}}, stop);
  if (!r.ok) return 0;
  std::lock_guard lock(contextMutex_);
  contextId_ = memberOr(r.value, "executionContextId", 0);
  return contextId_;
}

CdpResult CdpPage::callInWorld(std::string_view function, json arguments, bool byValue,
                               std::stop_token stop) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int context = worldContext(stop);
    if (context == 0) return failure("no script context");
    CdpResult r = command("Runtime.callFunctionOn",
                          {{"functionDeclaration", function},
                           {"executionContextId", context},
                           {"arguments", arguments},
                           {"returnByValue", byValue},
                           {"awaitPromise", true}},
                          stop);
    if (r.ok) {
      clearLastCallError();  // a world made anew on the way is no failure of the call
      if (r.value.contains("exceptionDetails")) return failure("script threw");
      const json& result = member(r.value, "result");
      if (!byValue) return {true, result, {}};
      return {true, member(result, "value"), {}};
    }
    if (!isContextGone(r.error)) return r;
    std::lock_guard lock(contextMutex_);
    if (contextId_ == context) contextId_ = 0;  // the document changed: make a new world
  }
  return failure("no script context");
}

}  // namespace vidrella::browser
