#include "browser/cdp_browser.h"

#include <regex>

#include "common/stop_wait.h"

namespace vidrella::browser {

using nlohmann::json;

CdpBrowser::CdpBrowser(Setup setup) : setup_(std::move(setup)) {
  // The user name alone decides: without one proxyAuth_ stays null, and watchPage() then leaves
  // the Fetch domain off.
  if (!setup_.proxyUser.empty())
    proxyAuth_ = std::make_shared<ProxyAuthenticator>(setup_.proxyUser, setup_.proxyPassword);
}

CdpBrowser::~CdpBrowser() {
  close();
}

std::shared_ptr<CdpBrowser> CdpBrowser::launch(Setup setup, std::stop_token stop, std::string& error) {
  std::unique_ptr<BrowserHost> process = startBrowserProcess(setup.executable, setup.arguments, error);
  if (!process) return nullptr;
  return connect(std::move(setup), std::move(process), stop, error);
}

std::shared_ptr<CdpBrowser> CdpBrowser::connect(Setup setup, std::unique_ptr<BrowserHost> host,
                                                std::stop_token stop, std::string& error) {
  std::shared_ptr<CdpBrowser> browser(new CdpBrowser(std::move(setup)));
  // The host has to be in place before attach(), which takes the message pipe from it.
  browser->host_ = std::move(host);
  if (!browser->attach(stop, error)) {
    browser->close();
    return nullptr;
  }
  return browser;
}

bool CdpBrowser::attach(std::stop_token stop, std::string& error) {
  connection_ = std::make_shared<CdpConnection>(host_->takePipe(), setup_.timeouts.probe);
  connection_->start([this] { onClosed(); });
  auto root = connection_->rootSession();
  root->setEventHandler([this](const std::string& method, const json& params) { onEvent(method, params); });
  const auto timeout = setup_.timeouts.launch;
  CdpResult r = root->call("Target.setDiscoverTargets", {{"discover", true}}, timeout, stop);
  if (r.ok()) {
    r = root->call("Target.setAutoAttach",
                   {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}}, timeout,
                   stop);
  }
  if (!r.ok()) {
    error = "the browser did not answer: " + r.message();
    return false;
  }
  if (!waitFirstPage(stop)) {
    error = "the browser opened no page";
    return false;
  }
  return true;
}

bool CdpBrowser::waitFirstPage(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // closed_ ends the wait early when the browser dies while starting; the second test of
  // firstPage_ tells that case from a page that came.
  return waitUnlessStopped(changed_, lock, stop, setup_.timeouts.launch,
                           [this] { return firstPage_ != 0 || closed_; }) &&
         firstPage_ != 0;
}

bool CdpBrowser::alive() const {
  std::lock_guard lock(mutex_);
  return !closed_ && connection_ && !connection_->closed();
}

int CdpBrowser::firstPage() const {
  std::lock_guard lock(mutex_);
  return firstPage_;
}

void CdpBrowser::onEvent(const std::string& method, const json& params) {
  if (method == "Target.attachedToTarget") {
    onAttached(params);
  } else if (method == "Target.detachedFromTarget") {
    // This event names the session, so it can be removed directly; the two below name only the
    // target, which forgetTarget() has to look up.
    std::string sessionId = memberOr(params, "sessionId", std::string());
    connection_->removeSession(sessionId, "page closed");
  } else if (method == "Target.targetDestroyed") {
    forgetTarget(memberOr(params, "targetId", std::string()), "page closed");
  } else if (method == "Target.targetCrashed") {
    forgetTarget(memberOr(params, "targetId", std::string()), "page crashed");
  }
}

void CdpBrowser::onAttached(const json& params) {
  const json& info = member(params, "targetInfo");
  if (memberOr(info, "type", std::string()) != "page") return;
  std::string sessionId = memberOr(params, "sessionId", std::string());
  std::string targetId = memberOr(info, "targetId", std::string());
  auto session = connection_->addSession(sessionId);
  auto page = std::make_shared<CdpPage>(CdpPage::nextHandle(), setup_.id, targetId, session,
                                        connection_->rootSession(), setup_.timeouts, *setup_.clock);
  // Watched before it is announced, so that the dialog handler is in place when a listener first
  // sends the page somewhere.
  watchPage(session, page);
  {
    std::lock_guard lock(mutex_);
    pages_.push_back(page);
    sessionOfTarget_[targetId] = sessionId;
  }
  // Called without mutex_, so the listener may ask this browser for its state. firstPage_ is set
  // only afterwards: once launch() returns, the listener has been told of the first page.
  if (setup_.onPage) setup_.onPage(page);
  {
    std::lock_guard lock(mutex_);
    if (firstPage_ == 0) firstPage_ = page->handle();
  }
  changed_.notify_all();
}

// An alert, a confirmation or a "leave this page?" prompt would hold the page (and every script call
// into it) until someone answers; unattended, we accept it at once and keep its text for the report. A
// proxy that asks for credentials gets the account's.
void CdpBrowser::watchPage(const std::shared_ptr<CdpSession>& session, const std::shared_ptr<CdpPage>& page) {
  std::weak_ptr<CdpSession> weakSession = session;
  std::weak_ptr<CdpPage> weakPage = page;
  std::shared_ptr<ProxyAuthenticator> proxyAuth = proxyAuth_;
  session->setEventHandler([weakSession, weakPage, proxyAuth](const std::string& method, const json& params) {
    auto s = weakSession.lock();
    auto p = weakPage.lock();
    if (!s || !p) return;
    if (proxyAuth && proxyAuth->onEvent(*s, *p, method, params)) return;
    if (method == "Page.screencastFrame") {
      p->takeScreencastFrame(params);
      return;
    }
    if (method != "Page.javascriptDialogOpening") return;
    p->noteDialog(memberOr(params, "type", std::string()) + ": " +
                  memberOr(params, "message", std::string()));
    s->post("Page.handleJavaScriptDialog", {{"accept", true}});
  });
  if (proxyAuth) session->post("Fetch.enable", ProxyAuthenticator::enableParams());
  session->post("Page.enable", json::object());
}

void CdpBrowser::forgetTarget(const std::string& targetId, const std::string& reason) {
  std::string sessionId;
  {
    std::lock_guard lock(mutex_);
    auto it = sessionOfTarget_.find(targetId);
    // Targets that are not pages were not recorded, and a page that crashed and is then destroyed
    // is reported twice; both end here.
    if (it == sessionOfTarget_.end()) return;
    sessionId = it->second;
    sessionOfTarget_.erase(it);
  }
  connection_->removeSession(sessionId, reason);
}

void CdpBrowser::onClosed() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

DriverResult<std::string> CdpBrowser::versionDocument(std::stop_token stop) {
  CdpResult r = browserSession()->call("Browser.getVersion", json::object(), setup_.timeouts.call, stop);
  if (!r.ok()) return r.failureAs(std::string());
  const json& v = r.value();
  std::string userAgent = memberOr(v, "userAgent", std::string());
  // The version document names the engine as the WebKit version of the user agent plus the revision.
  std::string webkit;
  std::smatch m;
  if (std::regex_search(userAgent, m, std::regex(R"(AppleWebKit/([0-9.]+))"))) webkit = m[1].str();
  std::string revision = memberOr(v, "revision", std::string());
  if (!revision.empty()) webkit += (webkit.empty() ? "" : " ") + std::string("(") + revision + ")";
  nlohmann::ordered_json document = {{"Browser", memberOr(v, "product", std::string())},
                                     {"Protocol-Version", memberOr(v, "protocolVersion", std::string())},
                                     {"User-Agent", userAgent},
                                     {"V8-Version", memberOr(v, "jsVersion", std::string())},
                                     {"WebKit-Version", webkit}};
  return document.dump(3);
}

void CdpBrowser::close() {
  std::lock_guard closing(closeMutex_);
  // A remote browser belongs to its Grid session: ending the session closes it there.
  bool remote = host_ && host_->remote();
  if (connection_ && !connection_->closed() && !remote) {
    // Unanswered or not, the process is ended below.
    (void)connection_->rootSession()->call("Browser.close", json::object(), setup_.timeouts.closeGrace, {},
                                           CdpSession::OnTimeout::JustFail);
  }
  if (host_) {
    if (!remote) host_->waitForExit(setup_.timeouts.closeGrace);
    host_->kill();  // the main process if it is still there, and helpers that outlived it
  }
  if (connection_) connection_->close();
  onClosed();
}

}  // namespace vidrella::browser
