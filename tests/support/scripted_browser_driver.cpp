#include "scripted_browser_driver.h"

#include <charconv>
#include <set>
#include <sstream>

#include "common/text.h"

namespace vidrella::browser {
namespace {

std::string str(int n) {
  return std::to_string(n);
}

int number(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

void ScriptedBrowserDriver::script(std::string_view operation, std::vector<std::string> answers) {
  std::lock_guard lock(mutex_);
  answers_[std::string(operation)] = std::deque<std::string>(answers.begin(), answers.end());
}

void ScriptedBrowserDriver::script(std::string_view operation, std::string_view key,
                                   std::vector<std::string> answers) {
  std::lock_guard lock(mutex_);
  answers_[std::string(operation) + "\n" + std::string(key)] =
      std::deque<std::string>(answers.begin(), answers.end());
}

void ScriptedBrowserDriver::onCall(std::function<void(const Call&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void ScriptedBrowserDriver::raisePageCreated(int page, int browserId) {
  PageCreatedHandler handler;
  {
    std::lock_guard lock(mutex_);
    openPages_[page] = browserId;
    lastPage_ = std::max(lastPage_, page);
    handler = handler_;
  }
  if (handler) handler(page, browserId);
}

std::vector<ScriptedBrowserDriver::Call> ScriptedBrowserDriver::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<ScriptedBrowserDriver::Call> ScriptedBrowserDriver::callsOf(std::string_view operation) const {
  std::lock_guard lock(mutex_);
  std::vector<Call> found;
  for (const auto& call : calls_) {
    if (call.operation == operation) found.push_back(call);
  }
  return found;
}

void ScriptedBrowserDriver::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::optional<std::string> ScriptedBrowserDriver::answer(Call call) {
  std::function<void(const Call&)> hook;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    hook = hook_;
  }
  if (hook) hook(call);
  std::lock_guard lock(mutex_);
  auto take = [](std::deque<std::string>& queue) {
    std::string next = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return next;
  };
  if (!call.args.empty()) {
    auto keyed = answers_.find(call.operation + "\n" + call.args.front());
    if (keyed != answers_.end() && !keyed->second.empty()) return take(keyed->second);
  }
  auto plain = answers_.find(call.operation);
  if (plain != answers_.end() && !plain->second.empty()) return take(plain->second);
  return std::nullopt;
}

namespace {
// "!timed out" or "!element not found: no .x" scripts a failure of that kind.
std::optional<std::pair<FailureKind, std::string>> scriptedFailure(const std::string& answer) {
  if (!answer.starts_with('!')) return std::nullopt;
  std::string_view rest = std::string_view(answer).substr(1);
  std::size_t colon = rest.find(':');
  std::string_view kindText = rest.substr(0, colon);
  std::string message =
      colon == std::string_view::npos ? std::string() : std::string(text::trimBlanks(rest.substr(colon + 1)));
  for (FailureKind kind :
       {FailureKind::Timeout, FailureKind::Stopped, FailureKind::PageClosed, FailureKind::BrowserGone,
        FailureKind::Protocol, FailureKind::ElementNotFound, FailureKind::LaunchFailed}) {
    if (failureKindText(kind) == kindText) return std::pair{kind, message};
  }
  return std::pair{FailureKind::Protocol, std::string(rest)};
}

template <typename T>
DriverResult<T> scriptedResult(const std::optional<std::string>& scripted, T otherwise,
                               const std::function<T(const std::string&)>& read) {
  if (!scripted) return otherwise;
  if (auto failure = scriptedFailure(*scripted))
    return DriverResult<T>::failed(failure->first, failure->second);
  return read(*scripted);
}
}  // namespace

DriverResult<bool> ScriptedBrowserDriver::flag(Call call, bool otherwise) {
  return scriptedResult<bool>(answer(std::move(call)), otherwise,
                              [](const std::string& a) { return number(a) != 0; });
}

DriverResult<std::string> ScriptedBrowserDriver::text(Call call, std::string otherwise) {
  return scriptedResult<std::string>(answer(std::move(call)), std::move(otherwise),
                                     [](const std::string& a) { return a; });
}

DriverResult<bool> ScriptedBrowserDriver::initBrowser(std::string_view browserPath,
                                                      PageCreatedHandler onPageCreated) {
  {
    std::lock_guard lock(mutex_);
    handler_ = std::move(onPageCreated);
  }
  return flag({"initBrowser", 0, {std::string(browserPath)}}, true);
}

DriverResult<int> ScriptedBrowserDriver::launchBrowser(std::string_view startUrl,
                                                       const LaunchOptions& options, std::stop_token) {
  auto scripted =
      answer({"launchBrowser",
              0,
              {std::string(startUrl), options.userDataDir, options.windowSize, options.windowPosition}});
  if (scripted) {
    if (auto failure = scriptedFailure(*scripted))
      return DriverResult<int>::failed(failure->first, failure->second);
  }
  int browserId = 0;
  int page = 0;
  {
    std::lock_guard lock(mutex_);
    browserId = scripted ? number(*scripted) : lastBrowser_ + 1;
    lastBrowser_ = std::max(lastBrowser_, browserId);
    if (browserId != 0) {
      page = lastPage_ + 1;
      profileOf_[browserId] = options.userDataDir;
    }
  }
  if (page != 0) raisePageCreated(page, browserId);
  return browserId;
}

bool ScriptedBrowserDriver::isProfileInUse(std::string_view userDataDir) {
  return flag({"isProfileInUse", 0, {std::string(userDataDir)}}, false).value();
}

DriverResult<bool> ScriptedBrowserDriver::closeAllBrowsers() {
  {
    std::lock_guard lock(mutex_);
    openPages_.clear();
    profileOf_.clear();
    screencasts_.clear();
  }
  return flag({"closeAllBrowsers", 0, {}}, true);
}

namespace {
std::vector<int> pageList(std::string_view list) {
  std::vector<int> pages;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) pages.push_back(number(std::string_view(list).substr(start, end - start)));
    start = end + 1;
  }
  return pages;
}
}  // namespace

std::string ScriptedBrowserDriver::openPagesText(int browserId) const {
  std::lock_guard lock(mutex_);
  std::string open;
  for (const auto& [page, browser] : openPages_) {
    if (browserId != 0 && browser != browserId) continue;
    if (!open.empty()) open += ',';
    open += str(page);
  }
  return open;
}

std::vector<int> ScriptedBrowserDriver::listPages() {
  return pageList(text({"listPages", 0, {}}, openPagesText(0)).value());
}

DriverResult<bool> ScriptedBrowserDriver::closeBrowsersOn(std::string_view userDataDir) {
  {
    std::lock_guard lock(mutex_);
    // Its pages stay listed, as they always have for the tests that script this driver.
    std::erase_if(profileOf_, [&](const auto& entry) { return entry.second == userDataDir; });
  }
  return flag({"closeBrowsersOn", 0, {std::string(userDataDir)}}, true);
}

std::vector<int> ScriptedBrowserDriver::listPagesOf(int browserId) {
  return pageList(text({"listPagesOf", 0, {str(browserId)}}, openPagesText(browserId)).value());
}

DriverResult<bool> ScriptedBrowserDriver::selectPage(int page, std::stop_token) {
  return flag({"selectPage", page, {}}, true);
}

bool ScriptedBrowserDriver::isPageAlive(int page) {
  bool open = false;
  {
    std::lock_guard lock(mutex_);
    open = openPages_.contains(page);
  }
  return flag({"isPageAlive", page, {}}, open).value();
}

DriverResult<bool> ScriptedBrowserDriver::navigate(int page, std::string_view url, std::stop_token) {
  return flag({"navigate", page, {std::string(url)}}, true);
}

DriverResult<bool> ScriptedBrowserDriver::waitPageLoaded(int page, std::stop_token) {
  return flag({"waitPageLoaded", page, {}}, true);
}

DriverResult<std::string> ScriptedBrowserDriver::getPageUrl(int page, std::stop_token) {
  return text({"getPageUrl", page, {}});
}

DriverResult<std::string> ScriptedBrowserDriver::getPageHtml(int page, std::stop_token) {
  return text({"getPageHtml", page, {}});
}

DriverResult<int> ScriptedBrowserDriver::getPageHttpStatus(int page, std::stop_token) {
  return scriptedResult<int>(answer({"getPageHttpStatus", page, {}}), 0,
                             [](const std::string& a) { return number(a); });
}

std::string ScriptedBrowserDriver::captureScreenshot(int page, std::stop_token) {
  return text({"captureScreenshot", page, {}}).value();
}

DriverResult<bool> ScriptedBrowserDriver::reloadPage(int page, bool ignoreCache, std::stop_token) {
  return flag({"reloadPage", page, {ignoreCache ? "1" : "0"}}, true);
}

DriverResult<bool> ScriptedBrowserDriver::closeBrowser(int page) {
  {
    std::lock_guard lock(mutex_);
    auto it = openPages_.find(page);
    if (it != openPages_.end()) {
      int browser = it->second;
      forgetBrowser(browser);
      profileOf_.erase(browser);
    }
  }
  return flag({"closeBrowser", page, {}}, true);
}

DriverResult<bool> ScriptedBrowserDriver::showStatusText(int page, std::string_view statusText,
                                                         std::stop_token) {
  return flag({"showStatusText", page, {std::string(statusText)}}, true);
}

DriverResult<std::string> ScriptedBrowserDriver::getElementText(int page, std::string_view selector,
                                                                int match, std::stop_token) {
  return text({"getElementText", page, {std::string(selector), str(match)}});
}

DriverResult<bool> ScriptedBrowserDriver::clickElement(int page, std::string_view selector, int match,
                                                       std::stop_token) {
  return flag({"clickElement", page, {std::string(selector), str(match)}}, true);
}

DriverResult<bool> ScriptedBrowserDriver::typeText(int page, std::string_view selector,
                                                   std::string_view typed, const TypeOptions& options,
                                                   std::stop_token) {
  return flag({"typeText",
               page,
               {std::string(selector), std::string(typed), str(options.matchNumber), str(options.minDelayMs),
                str(options.maxDelayMs), str(options.focusFirst)}},
              true);
}

DriverResult<bool> ScriptedBrowserDriver::setElementValue(int page, std::string_view selector,
                                                          std::string_view value, std::stop_token) {
  return flag({"setElementValue", page, {std::string(selector), std::string(value)}}, true);
}

DriverResult<bool> ScriptedBrowserDriver::setUploadFileAt(int page, std::string_view selector, int match,
                                                          std::string_view path, std::stop_token) {
  return flag({"setUploadFile", page, {std::string(path), str(match), std::string(selector)}}, true);
}

DriverResult<std::string> ScriptedBrowserDriver::getBrowserVersionInfo(int page, std::stop_token) {
  return text({"getBrowserVersionInfo", page, {}});
}

std::string ScriptedBrowserDriver::getModuleInfo(std::string_view module, std::string_view key) {
  return text({"getModuleInfo", 0, {std::string(module), std::string(key)}},
              key == "version" ? std::string(kModuleVersion) : "")
      .value();
}

void ScriptedBrowserDriver::forgetBrowser(int browserId) {
  std::erase_if(screencasts_, [&](const auto& entry) {
    auto open = openPages_.find(entry.first);
    return open != openPages_.end() && open->second == browserId;
  });
  std::erase_if(openPages_, [browserId](const auto& entry) { return entry.second == browserId; });
}

DriverResult<bool> ScriptedBrowserDriver::startScreencast(int page, const ScreencastOptions& options,
                                                          FrameHandler onFrame, std::stop_token) {
  auto started = flag(
      {"startScreencast", page, {str(options.maxWidth), str(options.maxHeight), str(options.quality)}}, true);
  if (started.value()) {
    std::lock_guard lock(mutex_);
    screencasts_[page] = std::move(onFrame);
  }
  return started;
}

DriverResult<bool> ScriptedBrowserDriver::stopScreencast(int page, std::stop_token) {
  {
    std::lock_guard lock(mutex_);
    screencasts_.erase(page);
  }
  return flag({"stopScreencast", page, {}}, true);
}

bool ScriptedBrowserDriver::deliverFrame(int page, const ScreencastFrame& frame) {
  FrameHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = screencasts_.find(page);
    if (it == screencasts_.end()) return false;
    handler = it->second;
  }
  handler(frame);
  return true;
}

namespace {
std::string decimal(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string_view actionName(PointerAction action) {
  switch (action) {
    case PointerAction::Press:
      return "press";
    case PointerAction::Move:
      return "move";
    case PointerAction::Release:
      return "release";
    case PointerAction::Wheel:
      return "wheel";
  }
  return "";
}
}  // namespace

DriverResult<bool> ScriptedBrowserDriver::dispatchPointer(int page, const PointerInput& input,
                                                          std::stop_token) {
  return flag({"dispatchPointer",
               page,
               {std::string(actionName(input.action)), decimal(input.x), decimal(input.y),
                decimal(input.deltaX), decimal(input.deltaY), input.touch ? "touch" : "mouse"}},
              true);
}

DriverResult<bool> ScriptedBrowserDriver::insertText(int page, std::string_view typed, std::stop_token) {
  return flag({"insertText", page, {std::string(typed)}}, true);
}

DriverResult<bool> ScriptedBrowserDriver::pressKey(int page, std::string_view key, std::stop_token) {
  return flag({"pressKey", page, {std::string(key)}}, true);
}

std::vector<int> ScriptedBrowserDriver::browsersOn(std::string_view userDataDir) {
  std::string open;
  {
    std::lock_guard lock(mutex_);
    std::set<int> browsers;
    for (const auto& [page, browser] : openPages_)
      if (auto profile = profileOf_.find(browser);
          profile != profileOf_.end() && profile->second == userDataDir)
        browsers.insert(browser);
    for (int browser : browsers) open += (open.empty() ? "" : ",") + str(browser);
  }
  return pageList(text({"browsersOn", 0, {std::string(userDataDir)}}, open).value());
}

void ScriptedBrowserDriver::setWorkDirectory(std::string_view runDirectory) {
  answer({"setWorkDirectory", 0, {std::string(runDirectory)}});
}

}  // namespace vidrella::browser
