#include "practice/practice_server.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <thread>

#include "common/file_util.h"
#include "common/text.h"
#include "common/web_address.h"
#include "practice/fault_state.h"
#include "practice/ledger.h"
#include "practice/login_store.h"
#include "practice/page_assets.h"
#include "practice/publication_check.h"
#include "practice/upload_registry.h"
#include "publish/category_catalog.h"
#include "web/bounded_server.h"
#include "web/http_parts.h"

namespace vidrella::practice {
namespace {

using Json = nlohmann::ordered_json;
using web::BoundedServer;
using web::cookieValue;
constexpr const char* kLoginCookie = "mp_practice_login";

// Replaces every "{{key}}" of the page by its value (values are inserted as given).
std::string render(std::string_view page, const std::map<std::string, std::string>& values) {
  std::string out(page);
  for (const auto& [key, value] : values) out = text::replaceAll(out, "{{" + key + "}}", value);
  return out;
}

// One form of the platform's pages: where they are served, the titles they take, and the texts of
// the built-in pages (markup, script and style alike) that differ in it.
struct PageVariant {
  std::string_view addVideoPath = PracticeServer::kAddVideoPath;
  std::string_view firstPagePath = PracticeServer::kFirstPagePath;
  // Where a browser without a login is sent; "" shows the login form under the page's own address.
  std::string_view loginPath;
  // The pages of the first form answer with a redirect to this form's.
  bool movedFromFirstAddresses = false;
  int titleMinChars = 1;
  int titleMaxChars = 30;
  std::vector<std::pair<std::string_view, std::string_view>> renames;

  std::string_view pathOf(std::string_view page) const {
    return page == "addvideo.html" ? addVideoPath : firstPagePath;
  }
};

// The platform as first known.
const PageVariant kFirstVariant{};

// "renamed": other class names for the title input, the publish button and the progress text.
const PageVariant kRenamedVariant{
    .renames = {{"titleErrorInput", "video-title-field"},
                {"class=\"percent\"", "class=\"upload-progress\""},
                {"'.percent'", "'.upload-progress'"},
                {"positive-button publish-button", "submit-button publish-button"}}};

// "today": the addresses, login page, title range and elements of the platform's pages today.
const PageVariant kTodayVariant{
    .addVideoPath = PracticeServer::kTodayAddVideoPath,
    .firstPagePath = PracticeServer::kTodayFirstPagePath,
    .loginPath = PracticeServer::kTodayLoginPath,
    .movedFromFirstAddresses = true,
    .titleMinChars = 5,
    .titleMaxChars = 72,
    .renames = {
        {PracticeServer::kAddVideoPath, PracticeServer::kTodayAddVideoPath},
        {PracticeServer::kFirstPagePath, PracticeServer::kTodayFirstPagePath},
        {"<span class=\"user-name\">{{nickname}}</span>",
         "<span class=\"user-info\"><span class=\"name\">{{nickname}}</span></span>"},
        {"<input type=\"file\" class=\"video-input\"",
         "<input type=\"file\" class=\"chunkUploader-input\" name=\"video\""},
        {"'.video-input'", "'.chunkUploader-input'"},
        {"<div class=\"upload-file mp-upload\">上传封面</div>",
         "<div class=\"cover-button\"><div class=\"upload-file\">上传封面</div></div>"},
        {".upload-file.mp-upload", ".cover-button .upload-file"},
        {"placeholder=\"请输入简介\"", "placeholder=\"请输入视频描述\""},
        {"<button type=\"button\" class=\"positive-button publish-button\">发布</button>",
         "<ul class=\"publish-actions\"><li class=\"publish-report-btn positive-button\">发布</li></ul>"},
        {".publish-button", ".publish-report-btn"},
    }};

const PageVariant& pageVariant(std::string_view name) {
  if (name == "renamed") return kRenamedVariant;
  if (name == "today") return kTodayVariant;
  return kFirstVariant;
}

std::string inVariant(std::string page, const PageVariant& variant) {
  for (const auto& [from, to] : variant.renames) page = text::replaceAll(page, from, to);
  return page;
}

// True for "127.0.0.1", "localhost" and "[::1]" followed by ":port" (the port may be left out only
// when it is 80, as browsers do): the names the practice platform's own addresses use.
bool isLoopbackHost(std::string_view host, int port) {
  const std::optional<WebAddress> parts = WebAddress::parse("http://" + std::string(host));
  if (!parts || parts->hostFault != HostFault::None || parts->user || !parts->path.empty() || parts->query ||
      parts->fragment || parts->port.value_or(port == 80 ? "80" : "") != std::to_string(port)) {
    return false;
  }
  return parts->bracketed ? parts->host == "::1"
                          : parts->host == "127.0.0.1" || text::equalsNoCase(parts->host, "localhost");
}

bool isUploadBody(const httplib::Request& request) {
  static const std::string kUploadsPrefix = "/practice/api/uploads/";
  return request.method == "PUT" && request.path.starts_with(kUploadsPrefix);
}

std::chrono::milliseconds untilPast(Clock::TimePoint due, Clock::TimePoint now) {
  return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

std::string loginCookie(const std::string& token, bool lasting) {
  return std::string(kLoginCookie) + "=" + token +
         "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" + (lasting ? "31536000" : "0");
}

void sendJson(httplib::Response& response, const Json& json, int status = 200) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(dumpJson(json), "application/json; charset=utf-8");
}

void sendError(httplib::Response& response, int status, const std::string& message) {
  sendJson(response, Json{{"error", message}}, status);
}

// The categories for the page's drop-downs.
std::string categoriesJson() {
  Json json;
  json["first"] = Json::array();
  for (const auto& c : publish::CategoryCatalog::firstLevel())
    json["first"].push_back({{"id", c.id}, {"name", c.name}});
  json["second"] = Json::array();
  for (const auto& c : publish::CategoryCatalog::secondLevel())
    json["second"].push_back({{"id", c.id}, {"name", c.name}, {"channelId", c.channelId}});
  return text::replaceAll(dumpJson(json), "</", "<\\/");
}

// The file name without any folder a browser might send along.
std::string baseName(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > 255) base.resize(255);
  return base;
}

}  // namespace

PracticeOptions commandLinePracticeOptions() {
  PracticeOptions options;
  options.autoLogin = true;
  return options;
}

class PracticeServer::Impl {
 public:
  Impl(std::string dataDir, PracticeOptions options, Clock* clock)
      : dataDir_(std::move(dataDir)),
        ownClock_(clock ? nullptr : std::make_unique<RealClock>()),
        clock_(clock ? *clock : *ownClock_),
        options_(options),
        logins_(files::joinPath(dataDir_, "logins.json")),
        ledger_(files::joinPath(dataDir_, "published.json")),
        uploads_(clock_),
        faultState_(options.faults.seed) {
    files::removeStaleTemporaryFiles(dataDir_);
  }

  ~Impl() { stop(); }

  bool start(int port) {
    std::lock_guard lock(lifecycle_);
    if (server_ || !ledger_.problem().empty()) return false;
    files::ensureDirectory(dataDir_);
    auto server = std::make_unique<BoundedServer>(clock_);
    server->set_keep_alive_timeout(2);
    server->set_read_timeout(5, 0);
    server->set_write_timeout(5, 0);
    server->set_payload_max_length(UploadRegistry::kMaxUploadBytes);
    server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      return screen(request, response);
    });
    routes(*server);
    int bound = -1;
    if (port == 0) {
      bound = server->bind_to_any_port("127.0.0.1");
    } else if (server->bind_to_port("127.0.0.1", port)) {
      bound = port;
    }
    if (bound <= 0) return false;
    stopping_ = false;
    stopSource_ = std::stop_source();
    port_ = bound;
    server_ = std::move(server);
    thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    // httplib's stop() only takes effect once the accept loop runs; wait for it so a stop right after
    // start cannot be lost. This waits for a real thread, so it waits in real time.
    RealClock realTime;
    for (int i = 0; i < 5000 && !server_->is_running(); ++i)
      realTime.waitFor(std::chrono::milliseconds(1), stopSource_.get_token());
    buildRangeParser();
    return true;
  }

  // cpp-httplib parses a request's Range header (browsers send one for media) with regular expressions
  // it builds on first use, inside whichever worker meets one first. Building them here with one request
  // of our own, before any browser connects, keeps that one-time start away from the workers' concurrent
  // requests, where the library's own guard is invisible to the race checker.
  void buildRangeParser() {
    httplib::Client self("127.0.0.1", port_);
    self.set_connection_timeout(5, 0);
    self.set_read_timeout(5, 0);
    self.Get("/practice/range-parser", {{"Range", "bytes=0-0"}});
  }

  void stop() {
    std::lock_guard lock(lifecycle_);
    if (!server_) return;
    stopping_ = true;
    stopSource_.request_stop();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    port_ = 0;
  }

  int port() const { return port_; }

  PracticeOptions options() const {
    std::lock_guard lock(optionsMutex_);
    return options_;
  }
  void setOptions(const PracticeOptions& options) {
    {
      std::lock_guard lock(optionsMutex_);
      options_ = options;
    }
    faultState_.reseed(options.faults.seed);
  }
  std::vector<Publication> publications() const { return ledger_.all(); }
  std::string problem() const { return ledger_.problem(); }

 private:
  // Before a request is routed and before its body is read: refuses other host names and bodies over
  // their route's limit (a body of unknown length only where it is streamed, the upload).
  httplib::Server::HandlerResponse screen(const httplib::Request& request, httplib::Response& response) {
    using Handled = httplib::Server::HandlerResponse;
    if (!isLoopbackHost(request.get_header_value("Host"), port_)) {
      BoundedServer::endConnection();
      response.set_header("Connection", "close");
      sendError(response, 421, "只接受发往本机地址的请求");
      return Handled::Handled;
    }
    const bool upload = isUploadBody(request);
    const std::uint64_t limit = upload ? UploadRegistry::kMaxUploadBytes : kMaxBodyBytes;
    if (const int refusal = BoundedServer::admitBody(request, limit, upload)) {
      response.set_header("Connection", "close");
      sendError(response, refusal, "请求内容太大");
      return Handled::Handled;
    }
    return Handled::Unhandled;
  }

  // The account of the request's login cookie, if any.
  std::optional<std::string> account(const httplib::Request& request) const {
    return logins_.nicknameOf(cookieValue(request, kLoginCookie));
  }

  int quotaLeft(const std::string& nickname) const {
    const int used = ledger_.countOnDay(nickname, clock_.now());
    const PracticeOptions opts = options();
    return std::max(0, (opts.faults.quota > 0 ? opts.faults.quota : opts.dailyQuota) - used);
  }

  std::string stallTag() const {
    return options().neverFinishLoading ? "<img class=\"stall-probe\" src=\"/practice/stall\" alt=\"\">" : "";
  }

  const PageVariant& variant() const { return pageVariant(options().pageVariant); }

  void sendPage(httplib::Response& response, std::string_view name,
                std::map<std::string, std::string> values) {
    const PageVariant& pages = variant();
    values["stall"] = stallTag();
    values["titleMin"] = std::to_string(pages.titleMinChars);
    values["titleMax"] = std::to_string(pages.titleMaxChars);
    response.set_header("Cache-Control", "no-store");
    response.set_content(render(inVariant(std::string(pageAsset(name).value_or("")), pages), values),
                         "text/html; charset=utf-8");
  }

  // The login form; with `autoSubmit` it sends itself at once, asking for a generated nickname.
  void sendLogin(httplib::Response& response, const std::string& next, const std::string& error,
                 bool autoSubmit = false) {
    sendPage(response, "login.html",
             {{"next", text::htmlEscaped(next)},
              {"error", text::htmlEscaped(error)},
              {"auto", autoSubmit ? "1" : ""},
              {"autoSubmit",
               autoSubmit ? "<script>document.querySelector('.login-form').submit();</script>" : ""}});
  }

  // The login form for a browser without a login; it goes on to `next` once logged in. The auto-login
  // switch makes the form log the browser in by itself, so a login is only ever made by a login
  // request, never by a page request.
  void askForLogin(const httplib::Request& request, httplib::Response& response, const std::string& next) {
    const bool lost = faultState_.loginLost(cookieValue(request, kLoginCookie));
    sendLogin(response, next, lost ? "登录已失效，请重新登录" : "", options().autoLogin && !lost);
  }

  // The page a login goes on to: the first page when asked for, else the add-video page.
  std::string pageAfterLogin(std::string_view next) const {
    const PageVariant& pages = variant();
    return std::string(next == pages.firstPagePath ? pages.firstPagePath : pages.addVideoPath);
  }

  // The address `path` of a platform page: the page where the variant serves it, a redirect there
  // (query kept) where the variant moved it from, nothing elsewhere.
  void routePlatformPage(const httplib::Request& request, httplib::Response& response, std::string_view path,
                         std::string_view page) {
    const PageVariant& pages = variant();
    if (path == pages.pathOf(page)) return servePlatformPage(request, response, page);
    if (!pages.movedFromFirstAddresses || path != kFirstVariant.pathOf(page)) {
      response.status = 404;
      return;
    }
    const std::size_t query = request.target.find('?');
    response.set_redirect(
        std::string(pages.pathOf(page)) + (query == std::string::npos ? "" : request.target.substr(query)),
        302);
  }

  // The login page of a variant that has one of its own: the form, or for a browser logged in already
  // the page it was to go on to.
  void serveLoginPage(const httplib::Request& request, httplib::Response& response) {
    const PageVariant& pages = variant();
    if (pages.loginPath.empty()) {
      response.status = 404;
      return;
    }
    if (!waitIfSlow(response)) return;
    const std::string next = pageAfterLogin(request.get_param_value("next"));
    if (account(request)) return response.set_redirect(next, 302);
    askForLogin(request, response, next);
  }

  // A platform page: the page itself when logged in, else the login form, under the same address or
  // on the variant's login page.
  void servePlatformPage(const httplib::Request& request, httplib::Response& response,
                         std::string_view page) {
    const PracticeFaults faults = options().faults;
    if (!waitIfSlow(response)) return;
    if (faultState_.draw(faults.http500)) return sendBusy(response);
    std::optional<std::string> nickname = account(request);
    if (!nickname) {
      const PageVariant& pages = variant();
      if (pages.loginPath.empty()) return askForLogin(request, response, std::string(pages.pathOf(page)));
      return response.set_redirect(std::string(pages.loginPath) + "?next=" + std::string(pages.pathOf(page)),
                                   302);
    }
    const bool addVideo = page == "addvideo.html";
    if (addVideo && faultState_.verificationDue(*nickname, faults.verify)) {
      sendPage(response, "verify.html", {});
      return;
    }
    sendPage(response, page,
             {{"nickname", text::htmlEscaped(*nickname)},
              {"quota", std::to_string(quotaLeft(*nickname))},
              {"categories", categoriesJson()},
              {"pageFaults", addVideo ? faultState_.pageFaultsJson(faults) : "{}"}});
  }

  // ---- faults ----

  // The slow fault: waits before the page is answered; false when the server stops meanwhile.
  bool waitIfSlow(httplib::Response& response) {
    const PracticeFaults faults = options().faults;
    if (!faultState_.draw(faults.slow) || clock_.waitFor(faults.slowTime, stopSource_.get_token()))
      return true;
    response.status = 503;
    return false;
  }

  static void sendBusy(httplib::Response& response) {
    response.status = 500;
    response.set_header("Cache-Control", "no-store");
    response.set_content(
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>500</title></head>"
        "<body><h1>500</h1><p class=\"error-text\">服务器繁忙，请稍后再试</p></body></html>",
        "text/html; charset=utf-8");
  }

  void solveVerification(const httplib::Request& request, httplib::Response& response) {
    const auto nickname = account(request);
    if (!nickname) return sendError(response, 401, "未登录");
    faultState_.solveVerification(*nickname);
    sendJson(response, {{"ok", true}});
  }

  // The logout fault: every Nth publication ends the login it was made with; that browser's next
  // platform page is the login form, which then waits for a person.
  void afterPublication(const std::string& token) {
    if (faultState_.endsLogin(token, options().faults.logout)) logins_.logOut(token);
  }

  void routes(httplib::Server& server) {
    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(std::string(variant().firstPagePath));
    });
    for (const PageVariant* pages : {&kFirstVariant, &kTodayVariant}) {
      for (const char* page : {"addvideo.html", "firstpage.html"}) {
        const std::string path(pages->pathOf(page));
        server.Get(path, [this, path, page](const httplib::Request& request, httplib::Response& response) {
          routePlatformPage(request, response, path, page);
        });
      }
    }
    server.Get(PracticeServer::kTodayLoginPath,
               [this](const httplib::Request& request, httplib::Response& response) {
                 serveLoginPage(request, response);
               });
    server.Get(R"(/practice/static/([A-Za-z0-9_.-]+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                 const std::string name = request.matches[1];
                 const auto bytes = pageAsset(name);
                 if (!bytes || name.ends_with(".html")) {
                   response.status = 404;
                   return;
                 }
                 response.set_header("Cache-Control", "no-store");
                 response.set_content(inVariant(std::string(*bytes), variant()), web::pageContentType(name));
               });
    server.Post("/practice/login", [this](const httplib::Request& request, httplib::Response& response) {
      if (waitIfSlow(response)) logIn(request, response);
    });
    server.Post("/practice/verify", [this](const httplib::Request& request, httplib::Response& response) {
      solveVerification(request, response);
    });
    server.Get("/practice/logout", [this](const httplib::Request& request, httplib::Response& response) {
      logins_.logOut(cookieValue(request, kLoginCookie));
      response.set_header("Set-Cookie", loginCookie("", false));
      response.set_redirect(std::string(variant().addVideoPath), 303);
    });
    server.Get("/practice/stall",
               [this](const httplib::Request&, httplib::Response& response) { stall(response); });
    server.Get("/practice/api/account", [this](const httplib::Request& request, httplib::Response& response) {
      const auto nickname = account(request);
      if (!nickname) return sendError(response, 401, "未登录");
      sendJson(response, {{"nickname", *nickname}, {"quotaLeft", quotaLeft(*nickname)}});
    });
    server.Post("/practice/api/uploads",
                [this](const httplib::Request& request, httplib::Response& response) {
                  openUpload(request, response);
                });
    server.Put(R"(/practice/api/uploads/([0-9a-z]+))",
               [this](const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) { receiveUpload(request, response, reader); });
    server.Get(R"(/practice/api/uploads/([0-9a-z]+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                 uploadStatus(request, response);
               });
    server.Post("/practice/api/publish", [this](const httplib::Request& request,
                                                httplib::Response& response) { publish(request, response); });
    server.Get(PracticeServer::kLedgerPath, [this](const httplib::Request&, httplib::Response& response) {
      response.set_header("Cache-Control", "no-store");
      response.set_content(ledger_.toJsonText(), "application/json; charset=utf-8");
    });
    server.Get("/practice/api/my-publications",
               [this](const httplib::Request& request, httplib::Response& response) {
                 const auto nickname = account(request);
                 if (!nickname) return sendError(response, 401, "未登录");
                 Json list = Json::array();
                 for (const auto& p : ledger_.of(*nickname)) list.push_back(toJson(p));
                 sendJson(response, list);
               });
  }

  void logIn(const httplib::Request& request, httplib::Response& response) {
    const std::string next = pageAfterLogin(request.get_param_value("next"));
    std::optional<std::string> token;
    if (request.get_param_value("auto") == "1" && options().autoLogin)
      token = logins_.logInGenerated(nullptr);
    else
      token = logins_.logIn(request.get_param_value("nickname"));
    if (!token) {
      sendLogin(response, next, "请输入1-" + std::to_string(LoginStore::kMaxNicknameChars) + "个字的昵称");
      return;
    }
    response.set_header("Set-Cookie", loginCookie(*token, true));
    response.set_redirect(next, 303);
  }

  // Keeps the response open without completing it, for maxRequestTime: a page holding it does not
  // report "loaded" meanwhile. Served only while that fault is switched on.
  void stall(httplib::Response& response) {
    const PracticeOptions opts = options();
    if (!opts.neverFinishLoading) {
      response.status = 404;
      return;
    }
    const Clock::TimePoint end = clock_.now() + opts.maxRequestTime;
    response.set_chunked_content_provider(
        "image/png", [this, end, stop = stopSource_.get_token()](std::size_t, httplib::DataSink& sink) {
          const auto left = untilPast(end, clock_.now());
          if (left <= std::chrono::milliseconds::zero()) {
            sink.done();
            return true;
          }
          if (!clock_.waitFor(std::min<std::chrono::milliseconds>(left, std::chrono::seconds(1)), stop))
            return false;
          return sink.write(" ", 1);  // fails once the browser has gone, which ends the response
        });
  }

  void openUpload(const httplib::Request& request, httplib::Response& response) {
    const auto nickname = account(request);
    if (!nickname) return sendError(response, 401, "未登录");
    const auto json = nlohmann::json::parse(request.body, nullptr, false);
    if (!json.is_object() || !json.contains("size") || !json["size"].is_number_unsigned() ||
        !json.contains("name") || !json["name"].is_string())
      return sendError(response, 400, "上传请求不完整");
    const bool cover = json.contains("kind") && json["kind"] == "cover";
    if (!cover && quotaLeft(*nickname) <= 0) return sendError(response, 403, "今日发布次数已用完");
    const std::string id =
        uploads_.open(cover ? UploadKind::Cover : UploadKind::Video, *nickname,
                      baseName(json["name"].get<std::string>()), json["size"].get<std::uint64_t>());
    if (id.empty()) return sendError(response, 413, "文件太大");
    sendJson(response, {{"id", id}});
  }

  void receiveUpload(const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader) {
    const std::string id = request.matches[1];
    const auto nickname = account(request);
    if (!nickname) return sendError(response, 401, "未登录");
    const auto status = uploads_.status(id);
    if (!status || !uploads_.begin(id, *nickname)) return sendError(response, 409, "上传不存在或已开始");

    const PracticeOptions opts = options();
    const bool video = status->kind == UploadKind::Video;
    const std::int64_t speed = video ? opts.uploadBytesPerSecond : 0;
    const std::uint64_t breakOffAt = video && opts.failUpload ? status->size / 2 : status->size + 1;
    // The stall fault: the bytes stop at stallPercent %, the upload stays "uploading" there for good.
    const bool stalls = video && faultState_.draw(opts.faults.stall);
    const std::uint64_t stopAt =
        stalls ? std::min(breakOffAt,
                          (status->size * static_cast<std::uint64_t>(opts.faults.stallPercent) + 99) / 100)
               : breakOffAt;
    const Clock::TimePoint started = clock_.now();
    // The pacing's own time plus the bound for any request.
    const Clock::TimePoint giveUpAt =
        started + opts.maxRequestTime +
        (speed > 0 ? std::chrono::seconds(status->size / static_cast<std::uint64_t>(speed) + 1)
                   : std::chrono::seconds::zero());
    const std::stop_token stop = stopSource_.get_token();
    std::uint64_t received = 0;
    const bool complete = reader([&](const char* data, std::size_t length) {
      std::string_view piece(data, length);
      if (received + piece.size() >= stopAt) piece = piece.substr(0, stopAt - received);
      if (stopping_ || clock_.now() > giveUpAt || !uploads_.receive(id, piece)) return false;
      received += piece.size();
      if (piece.size() < length) return false;  // the fault: the upload breaks off here
      if (speed > 0) {
        const auto due =
            started + std::chrono::microseconds(received * 1000000 / static_cast<std::uint64_t>(speed));
        const auto wait = untilPast(due, clock_.now());
        if (wait > std::chrono::milliseconds::zero() && !clock_.waitFor(wait, stop)) return false;
      }
      return true;
    });
    if (stalls && received == stopAt && stopAt < status->size) return sendError(response, 408, "上传超时");
    if (!complete || received != status->size) {
      uploads_.fail(id);
      return sendError(response, 400, "上传中断");
    }
    // The spinner fault: the finished video stays "文件处理中..." for spinnerTime.
    uploads_.finish(
        id, video && faultState_.draw(opts.faults.spinner) ? opts.faults.spinnerTime : opts.processingTime);
    sendJson(response, {{"id", id}, {"size", received}});
  }

  void uploadStatus(const httplib::Request& request, httplib::Response& response) {
    const auto nickname = account(request);
    const auto status = uploads_.status(request.matches[1]);
    if (!nickname || !status || status->nickname != *nickname) return sendError(response, 404, "上传不存在");
    sendJson(response, {{"state", stateName(status->state)},
                        {"percent", status->percent},
                        {"received", status->received},
                        {"size", status->size},
                        {"name", status->file.name}});
  }

  void publish(const httplib::Request& request, httplib::Response& response) {
    const auto nickname = account(request);
    if (!nickname) return sendError(response, 401, "未登录");
    const auto json = nlohmann::json::parse(request.body, nullptr, false);
    if (!json.is_object()) return sendError(response, 400, "发布请求不完整");
    if (options().refusePublication)
      return sendError(response, 403, "发布失败：平台暂时无法受理，请稍后再试");

    const PageVariant& pages = variant();
    const CheckedPublication checked =
        PublicationCheck(uploads_, pages.titleMinChars, pages.titleMaxChars).check(json, *nickname);
    if (!checked.accepted()) return sendError(response, checked.refusalStatus, checked.refusal);
    Publication publication = checked.publication;
    const auto now = clock_.now();
    publication.time = localDateTime(now);
    publication.unixTime = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    {
      std::lock_guard lock(publishMutex_);  // the quota check and the addition go together
      if (quotaLeft(*nickname) <= 0) return sendError(response, 403, "今日发布次数已用完");
      if (!ledger_.add(publication)) return sendError(response, 500, "发布记录无法写入");
    }
    uploads_.forget(checked.videoId);
    uploads_.forget(checked.coverId);
    afterPublication(cookieValue(request, kLoginCookie));
    // The query fault: the page goes on to the first page with a query string.
    std::string next(pages.firstPagePath);
    if (faultState_.draw(options().faults.query))
      next += "?from=publish&id=" + std::to_string(publication.id);
    sendJson(response, {{"id", publication.id}, {"next", next}});
  }

  const std::string dataDir_;
  std::unique_ptr<Clock> ownClock_;  // when none was given
  Clock& clock_;
  mutable std::mutex optionsMutex_;
  PracticeOptions options_;
  LoginStore logins_;
  PublicationLedger ledger_;
  UploadRegistry uploads_;
  std::mutex publishMutex_;

  PracticeFaultState faultState_;  // what the faults keep between requests

  std::mutex lifecycle_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<int> port_{0};
  std::atomic<bool> stopping_{false};
  std::stop_source stopSource_;  // replaced at each start, before any request can read it
};

PracticeServer::PracticeServer(std::string dataDir, PracticeOptions options)
    : impl_(std::make_unique<Impl>(std::move(dataDir), options, nullptr)) {}
PracticeServer::PracticeServer(std::string dataDir, PracticeOptions options, Clock& clock)
    : impl_(std::make_unique<Impl>(std::move(dataDir), options, &clock)) {}
std::string PracticeServer::problem() const {
  return impl_->problem();
}
PracticeServer::~PracticeServer() = default;
bool PracticeServer::start(int port) {
  return impl_->start(port);
}
int PracticeServer::port() const {
  return impl_->port();
}
std::string PracticeServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port());
}
void PracticeServer::stop() {
  impl_->stop();
}
PracticeOptions PracticeServer::options() const {
  return impl_->options();
}
void PracticeServer::setOptions(const PracticeOptions& options) {
  impl_->setOptions(options);
}
std::vector<Publication> PracticeServer::publications() const {
  return impl_->publications();
}

}  // namespace vidrella::practice
