#include "console/console_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <map>
#include <mutex>
#include <thread>

#include "common/file_util.h"
#include "common/text.h"
#include "common/web_address.h"
#include "console/console_pages.h"
#include "console/evidence_files.h"
#include "console/password_hash.h"
#include "console/request_guard.h"
#include "console/sessions.h"
#include "web/bounded_server.h"
#include "web/connection_queue.h"
#include "web/http_parts.h"

namespace vidrella::console {
namespace {

using Json = nlohmann::json;
using Handled = httplib::Server::HandlerResponse;

constexpr std::string_view kWrongPassword = "密码错误";
constexpr std::string_view kEvidencePrefix = "/report/evidence/";
// A frame request waits this long for a newer picture before it answers "none yet".
constexpr std::chrono::milliseconds kFrameWait{3000};

// The report page keeps its style inline and has no script.
constexpr const char* kReportPolicy =
    "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// Sets a header the server's defaults already gave.
void replaceHeader(httplib::Response& response, const std::string& name, const std::string& value) {
  response.headers.erase(name);
  response.set_header(name, value);
}

void sendJson(httplib::Response& response, const Json& json, int status = 200) {
  response.status = status;
  response.set_content(json.dump(-1, ' ', false, Json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

void sendError(httplib::Response& response, int status, std::string_view message) {
  sendJson(response, Json{{"error", message}}, status);
}

// An action's answer: {"ok": true} when `refusal` is "", else the refusal.
void sendOutcome(httplib::Response& response, const std::string& refusal) {
  if (refusal.empty()) return sendJson(response, Json{{"ok", true}});
  sendError(response, 409, refusal);
}

Json accountJson(const ConsoleAccount& account) {
  return Json{{"cacheId", account.cacheId},
              {"nickname", account.nickname},
              {"status", account.status},
              {"publishedToday", account.publishedToday},
              {"nextPublication", account.nextPublication},
              {"lastFailure", account.lastFailure},
              {"personNeeded", account.personNeeded},
              {"browserOpen", account.browserOpen},
              {"viewOnly", account.viewOnly}};
}

Json stateJson(const ConsoleState& state, const std::string& csrf) {
  Json accounts = Json::array();
  for (const ConsoleAccount& account : state.accounts) accounts.push_back(accountJson(account));
  return Json{{"csrf", csrf},
              {"running", state.running},
              {"runState", state.runState},
              {"roundCaption", state.roundCaption},
              {"accounts", std::move(accounts)}};
}

// The password of a login request: a JSON body {"password": …} or a form field.
std::string submittedPassword(const httplib::Request& request) {
  if (request.get_header_value("Content-Type").starts_with("application/json")) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains("password") && body["password"].is_string())
      return body["password"].get<std::string>();
    return {};
  }
  return request.get_param_value("password");
}

bool wantsJson(const httplib::Request& request) {
  return request.get_header_value("Content-Type").starts_with("application/json");
}

std::optional<browser::PointerAction> pointerAction(std::string_view name) {
  if (name == "press") return browser::PointerAction::Press;
  if (name == "move") return browser::PointerAction::Move;
  if (name == "release") return browser::PointerAction::Release;
  if (name == "wheel") return browser::PointerAction::Wheel;
  return std::nullopt;
}

double number(const Json& body, const char* key) {
  return body.contains(key) && body[key].is_number() ? body[key].get<double>() : 0.0;
}

std::string textField(const Json& body, const char* key) {
  return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

std::uint64_t frameNumber(const std::string& text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

bool consoleHasTls() {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  return true;
#else
  return false;
#endif
}

std::string consoleRefusal(const ConsoleOptions& options) {
  if (!options.passwordHash.empty() && !isPasswordHash(options.passwordHash))
    return "控制台密码的设置已损坏，请重新输入控制台密码";
  if (std::string refusal = consoleAddressRefusal(options.address, !options.passwordHash.empty());
      !refusal.empty())
    return refusal;
  if (options.certFile.empty() != options.keyFile.empty())
    return "控制台的 HTTPS 需要证书文件和私钥文件两者（--console-cert 与 --console-key）";
  if (!options.certFile.empty() && !consoleHasTls())
    return "这个版本的程序不能提供 HTTPS 控制台，请去掉证书设置并只在可信的网络里使用";
  for (const std::string* file : {&options.certFile, &options.keyFile})
    if (!file->empty() && !files::readRegularFile(*file, 1024 * 1024))
      return "控制台的证书或私钥文件无法读取：" + text::printable(*file);
  return {};
}

struct ConsoleServer::Impl {
  Impl(ConsoleBackend& backend, ConsoleOptions options, Clock& clock)
      : backend_(backend),
        options_(std::move(options)),
        clock_(clock),
        https_(!options_.certFile.empty()),
        sessions_(clock, options_.sessionIdleLimit),
        bans_(clock),
        address_(options_.address) {}

  ~Impl() { stop(); }

  std::string start() {
    if (std::string refusal = consoleRefusal(options_); !refusal.empty()) return refusal;
    std::unique_ptr<httplib::Server> server = makeServer();
    if (!server) return "控制台的证书或私钥无法使用：" + text::printable(options_.certFile);
    server->set_keep_alive_timeout(5);
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);
    server->set_payload_max_length(kMaxBodyBytes);
    server->set_default_headers(defaultHeaders());
    server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      return screen(request, response);
    });
    routes(*server);
    const std::string bindHost = options_.address.host;
    int bound = -1;
    if (options_.address.port == 0) {
      bound = server->bind_to_any_port(bindHost);
    } else if (server->bind_to_port(bindHost, options_.address.port)) {
      bound = options_.address.port;
    }
    if (bound <= 0)
      return "控制台无法在 " + text::printable(options_.address.authority()) +
             " 上监听（端口已被占用或地址不属于本机）";
    {
      std::lock_guard lock(mutex_);
      address_.port = bound;
    }
    server_ = std::move(server);
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    RealClock realTime;  // waits for a real thread
    for (int i = 0; i < 5000 && !server_->is_running(); ++i)
      realTime.waitFor(std::chrono::milliseconds(1), std::stop_token());
    return {};
  }

  void stop() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    std::lock_guard lock(mutex_);
    for (auto& [id, view] : views_) view->close();
    views_.clear();
  }

  int port() const {
    std::lock_guard lock(mutex_);
    return server_ ? address_.port : 0;
  }

  std::string url() const {
    std::lock_guard lock(mutex_);
    return address_.url(https_);
  }

 private:
  std::unique_ptr<httplib::Server> makeServer() {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    if (https_) {
      auto server = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
      if (!server->is_valid()) return nullptr;
      const web::ConnectionLimits limits;
      server->set_socket_options(web::exclusivePortOptions);
      server->new_task_queue = [this, limits] {
        return new web::ConnectionQueue(clock_, limits.workers, limits.maxConnections);
      };
      return server;
    }
#endif
    return std::make_unique<web::BoundedServer>(clock_);
  }

  httplib::Headers defaultHeaders() const {
    httplib::Headers headers;
    for (auto& [name, value] : securityHeaders()) headers.emplace(name, value);
    return headers;
  }

  ConsoleAddress address() const {
    std::lock_guard lock(mutex_);
    return address_;
  }

  // The session of the request's cookie; without a password every client of this machine gets one.
  std::optional<Session> sessionOf(const httplib::Request& request) {
    return sessions_.find(web::cookieValue(request, kSessionCookie));
  }

  // Before routing and before the body is read: the guard's rules, then the body's bound.
  Handled screen(const httplib::Request& request, httplib::Response& response) {
    const std::optional<Session> session = sessionOf(request);
    const GuardRequest asked{request.method, request.path, request.get_header_value("Host"),
                             request.get_header_value("Origin"),
                             request.get_header_value(std::string(kCsrfHeader))};
    const GuardState known{address(), bans_.banned(request.remote_addr), session.has_value(),
                           session ? session->csrf : std::string()};
    if (const GuardVerdict verdict = guardRequest(asked, known); !verdict.passes()) {
      refuse(request, response, verdict.status, verdict.message);
      return Handled::Handled;
    }
    if (const int refusal = web::BoundedServer::admitBody(request, kMaxBodyBytes)) {
      response.set_header("Connection", "close");
      sendError(response, refusal, "请求内容太大");
      return Handled::Handled;
    }
    return Handled::Unhandled;
  }

  // Refusals are not journalled: anyone who reaches the port could fill the journal with them.
  static void refuse(const httplib::Request& request, httplib::Response& response, int status,
                     const std::string& message) {
    if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
      web::BoundedServer::endConnection();  // its body is not read
      response.set_header("Connection", "close");
    }
    sendError(response, status, message);
  }

  void note(ConsoleAction action) {
    backend_.noteAction(action);
  }

  void routes(httplib::Server& server) {
    server.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
      home(request, response);
    });
    server.Get(R"(/static/([A-Za-z0-9_.-]+))",
               [](const httplib::Request& request, httplib::Response& response) {
                 const std::string name = request.matches[1];
                 const std::optional<std::string_view> page = consolePage(name);
                 if (!page || name.ends_with(".html")) return sendError(response, 404, "没有这个文件");
                 response.set_content(std::string(*page), web::pageContentType(name));
               });
    server.Post(std::string(kLoginPath), [this](const httplib::Request& request,
                                                httplib::Response& response) { login(request, response); });
    server.Post("/api/logout", [this](const httplib::Request& request, httplib::Response& response) {
      sessions_.close(web::cookieValue(request, kSessionCookie));
      response.set_header("Set-Cookie", sessionCookie("", https_));
      note({request.remote_addr, "logout", "", ""});
      sendJson(response, Json{{"ok", true}});
    });
    server.Get("/api/state", [this](const httplib::Request& request, httplib::Response& response) {
      sendJson(response, stateJson(backend_.state(), sessionOf(request).value_or(Session{}).csrf));
    });
    server.Post("/api/run/start", [this](const httplib::Request& request, httplib::Response& response) {
      runAction(request, response, "start");
    });
    server.Post("/api/run/stop", [this](const httplib::Request& request, httplib::Response& response) {
      runAction(request, response, "stop");
    });
    server.Get("/report", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/report/");
    });
    server.Get("/report/", [this](const httplib::Request& request, httplib::Response& response) {
      note({request.remote_addr, "report", "", ""});
      replaceHeader(response, "Content-Security-Policy", kReportPolicy);
      response.set_content(backend_.reportPage(), "text/html; charset=utf-8");
    });
    server.Get(R"(/report/evidence/.*)",
               [this](const httplib::Request& request, httplib::Response& response) {
                 evidence(request, response);
               });
    server.Get(
        R"(/api/accounts/([^/]+)/live-view/frame)",
        [this](const httplib::Request& request, httplib::Response& response) { frame(request, response); });
    server.Post(R"(/api/accounts/([^/]+)/(live-view|live-view/input|live-view/close|login))",
                [this](const httplib::Request& request, httplib::Response& response) {
                  accountAction(request, response);
                });
  }

  void home(const httplib::Request& request, httplib::Response& response) {
    std::optional<Session> session = sessionOf(request);
    if (!session && options_.passwordHash.empty()) {
      session = sessions_.open();  // this machine only: no password to ask for
      if (session) response.set_header("Set-Cookie", sessionCookie(session->token, https_));
    }
    const std::string page = session ? "console.html" : "login.html";
    response.set_content(std::string(consolePage(page).value_or("")), "text/html; charset=utf-8");
  }

  void login(const httplib::Request& request, httplib::Response& response) {
    const std::string& client = request.remote_addr;
    const bool matches =
        options_.passwordHash.empty() || passwordMatches(submittedPassword(request), options_.passwordHash);
    std::optional<Session> session = matches ? sessions_.open() : std::nullopt;
    if (!session) {
      if (!matches) bans_.failed(client);
      const bool banned = bans_.banned(client);
      note({client, "login", "", matches ? "会话无法建立" : banned ? "密码错误，已禁止登录" : "密码错误"});
      return answerLogin(request, response, banned ? 429 : 401, banned ? kBannedText : kWrongPassword);
    }
    bans_.succeeded(client);
    note({client, "login", "", ""});
    response.set_header("Set-Cookie", sessionCookie(session->token, https_));
    if (wantsJson(request)) return sendJson(response, Json{{"ok", true}});
    response.set_redirect("/", 303);
  }

  // A refused login: JSON for the page's script, the login page again for a plain form.
  static void answerLogin(const httplib::Request& request, httplib::Response& response, int status,
                          std::string_view message) {
    if (wantsJson(request)) return sendError(response, status, message);
    std::string page(consolePage("login.html").value_or(""));
    page = text::replaceAll(page, "<p id=\"login-error\" role=\"alert\"></p>",
                            "<p id=\"login-error\" role=\"alert\">" + text::htmlEscaped(message) + "</p>");
    response.status = status;
    response.set_content(page, "text/html; charset=utf-8");
  }

  void runAction(const httplib::Request& request, httplib::Response& response, const std::string& action) {
    const std::string refusal = action == "start" ? backend_.startRun() : backend_.stopRun();
    note({request.remote_addr, action, "", refusal});
    sendOutcome(response, refusal);
  }

  void evidence(const httplib::Request& request, httplib::Response& response) {
    const std::string_view relative = std::string_view(request.path).substr(kEvidencePrefix.size());
    const std::string folder = backend_.evidenceFolder();
    if (relative.ends_with("/") && relative.find('/') == relative.size() - 1) {
      const auto names = evidenceFolderFiles(folder, relative.substr(0, relative.size() - 1));
      if (!names) return sendError(response, 404, "没有这份证据");
      std::string page = "<!DOCTYPE html><meta charset=\"utf-8\"><title>证据</title><ul>";
      for (const std::string& name : *names)
        page += "<li><a href=\"" + text::htmlEscaped(percentEncodedUserInfo(name)) + "\">" +
                text::htmlEscaped(name) + "</a></li>";
      replaceHeader(response, "Content-Security-Policy", kReportPolicy);
      return response.set_content(page + "</ul>", "text/html; charset=utf-8");
    }
    std::optional<EvidenceFile> file = readEvidenceFile(folder, relative);
    if (!file) return sendError(response, 404, "没有这份证据");
    replaceHeader(response, "Content-Security-Policy", "sandbox; default-src 'none'");
    response.set_content(file->bytes, file->contentType);
  }

  std::shared_ptr<browser::LiveView> viewOf(const std::string& cacheId) {
    std::lock_guard lock(mutex_);
    const auto found = views_.find(cacheId);
    if (found == views_.end()) return nullptr;
    if (!found->second->ended()) return found->second;
    views_.erase(found);
    return nullptr;
  }

  void frame(const httplib::Request& request, httplib::Response& response) {
    const std::shared_ptr<browser::LiveView> view = viewOf(request.matches[1]);
    if (!view) return sendError(response, 410, "实时画面已结束");
    const std::optional<browser::ViewFrame> picture =
        view->frameAfter(frameNumber(request.get_param_value("after")), kFrameWait);
    // A page that does not change sends no frame, so every answer tells whether the view is view-only.
    response.set_header("X-View-Only", view->viewOnly() ? "1" : "0");
    if (!picture) {
      response.status = view->ended() ? 410 : 204;
      return;
    }
    response.set_header("X-Frame-Number", std::to_string(picture->number));
    response.set_header("X-Frame-Width", std::to_string(picture->width));
    response.set_header("X-Frame-Height", std::to_string(picture->height));
    response.set_content(picture->jpeg, "image/jpeg");
  }

  void accountAction(const httplib::Request& request, httplib::Response& response) {
    const std::string cacheId = request.matches[1];
    const std::string what = request.matches[2];
    if (what == "login") {
      const std::string refusal = backend_.browsers().openForLogin(cacheId);
      note({request.remote_addr, "open_login", cacheId, refusal});
      return sendOutcome(response, refusal);
    }
    if (what == "live-view") return openView(request, response, cacheId);
    if (what == "live-view/close") {
      closeView(cacheId);
      note({request.remote_addr, "live_view_close", cacheId, ""});
      return sendOutcome(response, "");
    }
    relayInput(request, response, cacheId);
  }

  void openView(const httplib::Request& request, httplib::Response& response, const std::string& cacheId) {
    std::shared_ptr<browser::LiveView> view = viewOf(cacheId);
    std::string why;
    if (!view) view = backend_.browsers().openLiveView(cacheId, why);
    note({request.remote_addr, "live_view", cacheId, why});
    if (!view) return sendError(response, 409, why.empty() ? "此账号没有打开的浏览器" : why);
    {
      std::lock_guard lock(mutex_);
      views_[cacheId] = view;
    }
    sendJson(response, Json{{"ok", true}, {"viewOnly", view->viewOnly()}});
  }

  void closeView(const std::string& cacheId) {
    std::shared_ptr<browser::LiveView> view;
    {
      std::lock_guard lock(mutex_);
      const auto found = views_.find(cacheId);
      if (found == views_.end()) return;
      view = std::move(found->second);
      views_.erase(found);
    }
    view->close();
  }

  void relayInput(const httplib::Request& request, httplib::Response& response, const std::string& cacheId) {
    const std::shared_ptr<browser::LiveView> view = viewOf(cacheId);
    if (!view) return sendError(response, 410, "实时画面已结束");
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) return sendError(response, 400, "输入无法读取");
    const std::string kind = textField(body, "kind");
    browser::DriverResult<bool> relayed =
        browser::DriverResult<bool>::failed(browser::FailureKind::Protocol, "");
    if (kind == "pointer") {
      const std::optional<browser::PointerAction> action = pointerAction(textField(body, "action"));
      if (!action) return sendError(response, 400, "未知的指针动作");
      const browser::ViewPointer pointer{*action,
                                         number(body, "x"),
                                         number(body, "y"),
                                         number(body, "deltaX"),
                                         number(body, "deltaY"),
                                         body.value("touch", false)};
      relayed = view->pointer(pointer);
      // A drag's moves are many; its press and release are what the journal keeps.
      if (*action != browser::PointerAction::Move)
        note(
            {request.remote_addr, "click", cacheId, textField(body, "action") + " " + relayedWords(relayed)});
    } else if (kind == "text") {
      relayed = view->text(textField(body, "text"));
      note({request.remote_addr, "text", cacheId, relayedWords(relayed)});
    } else if (kind == "key") {
      relayed = view->key(textField(body, "key"));
      note({request.remote_addr, "key", cacheId, textField(body, "key") + " " + relayedWords(relayed)});
    } else {
      return sendError(response, 400, "未知的输入");
    }
    sendOutcome(response, relayed.ok() ? std::string() : relayed.message());
  }

  static std::string relayedWords(const browser::DriverResult<bool>& relayed) {
    return relayed.ok() ? "ok" : relayed.message();
  }

  ConsoleBackend& backend_;
  const ConsoleOptions options_;
  Clock& clock_;
  const bool https_;
  SessionStore sessions_;
  LoginBans bans_;
  mutable std::mutex mutex_;
  ConsoleAddress address_;
  std::map<std::string, std::shared_ptr<browser::LiveView>> views_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

ConsoleServer::ConsoleServer(ConsoleBackend& backend, ConsoleOptions options, Clock& clock)
    : impl_(std::make_unique<Impl>(backend, std::move(options), clock)) {}

ConsoleServer::~ConsoleServer() = default;

std::string ConsoleServer::start() {
  return impl_->start();
}

void ConsoleServer::stop() {
  impl_->stop();
}

int ConsoleServer::port() const {
  return impl_->port();
}

std::string ConsoleServer::url() const {
  return impl_->url();
}

}  // namespace vidrella::console
