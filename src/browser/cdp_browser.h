#pragma once
// One running browser: its process, its DevTools connection, and its pages. Targets are found with
// auto-attach on flattened sessions; every page target becomes a CdpPage with a handle of its own.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "browser/browser_process.h"
#include "browser/cdp_connection.h"
#include "browser/cdp_page.h"
#include "browser/proxy_auth.h"

namespace vidrella::browser {

class CdpBrowser {
 public:
  // Told on the connection's reading thread about each new page; it must not block.
  using PageListener = std::function<void(const std::shared_ptr<CdpPage>& page)>;

  struct Setup {
    int id = 0;
    std::string executable;
    std::vector<std::string> arguments;
    std::string userDataDir;  // absolute; also what isProfileInUse compares
    CdpTimeouts timeouts;
    Clock* clock = nullptr;  // the pages' pauses; must outlive the browser
    PageListener onPage;
    // Answer the pages' proxy challenges with these (both empty: no proxy needs them).
    std::string proxyUser, proxyPassword;
  };

  // Starts the browser and waits for its first page. nullptr (with `error`) when it does not come up;
  // nothing is left running then.
  static std::shared_ptr<CdpBrowser> launch(Setup setup, std::stop_token stop, std::string& error);
  // The same for a browser already started elsewhere (`setup.executable` and `arguments` unused).
  static std::shared_ptr<CdpBrowser> connect(Setup setup, std::unique_ptr<BrowserHost> host,
                                             std::stop_token stop, std::string& error);
  ~CdpBrowser();
  CdpBrowser(const CdpBrowser&) = delete;
  CdpBrowser& operator=(const CdpBrowser&) = delete;

  int id() const { return setup_.id; }
  const std::string& userDataDir() const { return setup_.userDataDir; }
  long processId() const { return host_->processId(); }
  std::optional<std::int64_t> memoryBytes() const { return host_->memoryBytes(); }
  BrowserHost& host() const { return *host_; }
  // false once the pipe has closed (the browser ended or crashed) or close() ran.
  bool alive() const;
  // Handle of the first page, 0 when none came.
  int firstPage() const;
  std::shared_ptr<CdpSession> browserSession() const { return connection_->rootSession(); }
  // Browser.getVersion as the DevTools version document ("" without an answer).
  DriverResult<std::string> versionDocument(std::stop_token stop);
  // Asks the browser to close, then ends its whole process group after the grace time. Idempotent.
  void close();

 private:
  explicit CdpBrowser(Setup setup);
  bool attach(std::stop_token stop, std::string& error);
  bool waitFirstPage(std::stop_token stop);
  void onEvent(const std::string& method, const nlohmann::json& params);
  void onAttached(const nlohmann::json& params);
  void watchPage(const std::shared_ptr<CdpSession>& session, const std::shared_ptr<CdpPage>& page);
  void forgetTarget(const std::string& targetId, const std::string& reason);
  void onClosed();

  Setup setup_;
  std::unique_ptr<BrowserHost> host_;
  std::shared_ptr<CdpConnection> connection_;

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::shared_ptr<CdpPage>> pages_;
  std::map<std::string, std::string> sessionOfTarget_;
  int firstPage_ = 0;
  bool closed_ = false;
  std::mutex closeMutex_;
  std::shared_ptr<ProxyAuthenticator> proxyAuth_;  // set when the proxy needs credentials
};

}  // namespace vidrella::browser
