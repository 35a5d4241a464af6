// The console through a real local server over a fake backend: login, the state, the run's toggle, the
// report and its evidence, and the guard's refusals as a client meets them.

#include "console/console_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "console/password_hash.h"
#include "scripted_browser_driver.h"
#include "temp_dir.h"

namespace vidrella::console {
namespace {

using Json = nlohmann::json;

class NoBrowsers final : public AccountBrowserAccess {
 public:
  bool holdsBrowser(const std::string&) override { return false; }
  bool viewOnly(const std::string&) override { return false; }
  std::shared_ptr<browser::LiveView> openLiveView(const std::string&, std::string& why) override {
    why = "此账号没有打开的浏览器";
    return nullptr;
  }
  std::string openForLogin(const std::string& cacheId) override { return "没有账号 " + cacheId; }
};

// Holds one live view for account "7" over a scripted browser, view-only while `turnRunning`.
class OneHeldBrowser final : public AccountBrowserAccess {
 public:
  bool holdsBrowser(const std::string& cacheId) override { return cacheId == "7"; }
  bool viewOnly(const std::string&) override { return turnRunning; }
  std::shared_ptr<browser::LiveView> openLiveView(const std::string& cacheId, std::string& why) override {
    if (cacheId != "7") {
      why = "此账号没有打开的浏览器";
      return nullptr;
    }
    auto view = std::make_shared<browser::LiveView>(driver, 1, [this] { return turnRunning.load(); });
    if (!view->start().ok()) return nullptr;
    return view;
  }
  std::string openForLogin(const std::string& cacheId) override { return "没有账号 " + cacheId; }

  browser::ScriptedBrowserDriver driver;
  std::atomic<bool> turnRunning = false;
};

class FakeBackend final : public ConsoleBackend {
 public:
  explicit FakeBackend(std::string evidence, AccountBrowserAccess* browsers = nullptr)
      : evidence_(std::move(evidence)), held_(browsers) {}

  ConsoleState state() override {
    std::lock_guard lock(mutex_);
    ConsoleState state;
    state.accounts = {{"7", "小王", "需要人工验证", "2", "14:30", "", "需要人工验证", true, false},
                      {"3", "<b>老李</b>", "等待", "0", "", "上传失败：网络", "", false, false}};
    state.roundCaption = "第 2 轮";
    state.running = running;
    state.runState = running ? "停止" : "开始";
    return state;
  }
  std::string startRun() override {
    std::lock_guard lock(mutex_);
    ++starts;
    running = true;
    return {};
  }
  std::string stopRun() override {
    std::lock_guard lock(mutex_);
    ++stops;
    running = false;
    return "没有正在进行的发布";
  }
  std::string reportPage() override {
    return "<html><body>发布报告 <a href=\"evidence/f1/\">证据</a></body></html>";
  }
  std::string evidenceFolder() override { return evidence_; }
  AccountBrowserAccess& browsers() override { return held_ ? *held_ : browsers_; }
  void noteAction(const ConsoleAction& action) override {
    std::lock_guard lock(mutex_);
    actions.push_back(action);
  }

  std::vector<ConsoleAction> noted() {
    std::lock_guard lock(mutex_);
    return actions;
  }

  int starts = 0, stops = 0;
  bool running = false;
  std::vector<ConsoleAction> actions;

 private:
  std::mutex mutex_;
  std::string evidence_;
  NoBrowsers browsers_;
  AccountBrowserAccess* held_;
};

class ConsoleServerTest : public ::testing::Test {
 protected:
  void startConsole(std::string passwordHash) {
    ConsoleOptions options{ConsoleAddress{"127.0.0.1", 0}, std::move(passwordHash)};
    server_ = std::make_unique<ConsoleServer>(backend_, options, clock_);
    ASSERT_EQ(server_->start(), "");
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(60, 0);
  }

  // Logs in; gives the cookie header and the session's CSRF token.
  std::pair<httplib::Headers, std::string> logIn() {
    const auto answer = client_->Post("/api/login", R"({"password":"pw"})", "application/json");
    EXPECT_TRUE(answer && answer->status == 200);
    if (!answer) return {};
    const std::string cookie = answer->get_header_value("Set-Cookie");
    httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))}};
    const auto state = client_->Get("/api/state", headers);
    EXPECT_TRUE(state && state->status == 200);
    return {headers, state ? Json::parse(state->body)["csrf"].get<std::string>() : ""};
  }

  static std::string cookieHash() {
    static const std::string hash = *hashPassword("pw", 1000);
    return hash;
  }

  vidrella::testing::TempDir run_;
  RealClock clock_;
  FakeBackend backend_{run_.file("logs/evidence")};
  std::unique_ptr<ConsoleServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ConsoleServerTest, AWrongPasswordIsRefusedAndTheRightOneGivesTheStateWithCookieFlags) {
  startConsole(cookieHash());
  const auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("type=\"password\""), std::string::npos);
  EXPECT_EQ(page->body.find("data-account"), std::string::npos);
  EXPECT_EQ(client_->Get("/api/state")->status, 401);

  const auto wrong = client_->Post("/api/login", R"({"password":"px"})", "application/json");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_NE(wrong->body.find("密码错误"), std::string::npos);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));
  // A plain form (no script) gets the login page again with the refusal in its place.
  const auto form = client_->Post("/api/login", "password=px", "application/x-www-form-urlencoded");
  EXPECT_NE(form->body.find("<p id=\"login-error\" role=\"alert\">密码错误</p>"), std::string::npos);

  const auto right = client_->Post("/api/login", R"({"password":"pw"})", "application/json");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  const std::string cookie = right->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain http";

  const httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  const auto state = client_->Get("/api/state", session);
  ASSERT_TRUE(state);
  const Json json = Json::parse(state->body);
  EXPECT_EQ(json["roundCaption"], "第 2 轮");
  EXPECT_EQ(json["accounts"][0]["cacheId"], "7");
  EXPECT_EQ(json["accounts"][0]["status"], "需要人工验证");
  EXPECT_EQ(json["accounts"][1]["nickname"], "<b>老李</b>");
  EXPECT_EQ(json["csrf"].get<std::string>().size(), 32u);
  EXPECT_NE(client_->Get("/", session)->body.find("id=\"run-toggle\""), std::string::npos);

  const std::vector<ConsoleAction> noted = backend_.noted();
  ASSERT_GE(noted.size(), 3u);
  EXPECT_EQ(noted[0].action, "login");
  EXPECT_EQ(noted[0].client, "127.0.0.1");
  EXPECT_EQ(noted[0].detail, "密码错误");
  EXPECT_EQ(noted[2].detail, "");
}

TEST_F(ConsoleServerTest, StartAndStopNeedTheSessionsTokenAndReachTheBackend) {
  startConsole(cookieHash());
  auto [session, csrf] = logIn();
  EXPECT_EQ(client_->Post("/api/run/start", session, "{}", "application/json")->status, 403);
  EXPECT_EQ(client_->Post("/api/run/start", "{}", "application/json")->status, 401);
  EXPECT_EQ(backend_.starts, 0);

  session.emplace("X-CSRF-Token", csrf);
  EXPECT_EQ(client_->Post("/api/run/start", session, "{}", "application/json")->status, 200);
  EXPECT_EQ(backend_.starts, 1);
  EXPECT_TRUE(Json::parse(client_->Get("/api/state", session)->body)["running"].get<bool>());
  const auto stop = client_->Post("/api/run/stop", session, "{}", "application/json");
  EXPECT_EQ(backend_.stops, 1);
  EXPECT_NE(stop->body.find("没有正在进行的发布"), std::string::npos) << "the backend's refusal is shown";
  const std::vector<ConsoleAction> noted = backend_.noted();
  EXPECT_EQ(noted.back().action, "stop");
  EXPECT_EQ(noted.back().client, "127.0.0.1");
  EXPECT_EQ(noted.back().detail, "没有正在进行的发布");

  // After a logout the session's cookie and token open nothing.
  EXPECT_EQ(client_->Post("/api/logout", session, "{}", "application/json")->status, 200);
  EXPECT_EQ(client_->Post("/api/run/start", session, "{}", "application/json")->status, 401);
  EXPECT_EQ(backend_.starts, 1);
}

TEST_F(ConsoleServerTest, FiveWrongPasswordsBanTheClientEvenForTheRightOne) {
  startConsole(cookieHash());
  for (int i = 0; i < 5; ++i) client_->Post("/api/login", R"({"password":"no"})", "application/json");
  const auto banned = client_->Post("/api/login", R"({"password":"pw"})", "application/json");
  ASSERT_TRUE(banned);
  EXPECT_EQ(banned->status, 429);
  EXPECT_NE(banned->body.find("尝试次数过多，请稍后再试"), std::string::npos);
  EXPECT_FALSE(banned->has_header("Set-Cookie"));
}

TEST_F(ConsoleServerTest, TheReportAndItsEvidenceButNothingOutsideTheEvidenceFolder) {
  run_.write("logs/evidence/f1/screenshot.png", "PNG bytes");
  run_.write("logs/evidence/f1/page.html", "<script>alert(1)</script>");
  run_.write("logs/secret.txt", "secret");
  run_.write("outside/x.txt", "outside");
  // Links out of the folder, where the system lets the test make them (Windows often does not: then no
  // link can lead out either, and their paths are refused as missing).
  std::error_code noLinks;
  std::filesystem::create_symlink(run_.file("outside/x.txt"), run_.file("logs/evidence/f1/link.txt"),
                                  noLinks);
  std::filesystem::create_directory_symlink(run_.file("outside"), run_.file("logs/evidence/out"), noLinks);
  startConsole(cookieHash());
  const httplib::Headers session = logIn().first;

  const auto report = client_->Get("/report/", session);
  ASSERT_TRUE(report);
  EXPECT_NE(report->body.find("发布报告"), std::string::npos);
  EXPECT_NE(report->get_header_value("Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);
  EXPECT_EQ(client_->Get("/report/")->status, 401);

  const auto picture = client_->Get("/report/evidence/f1/screenshot.png", session);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body, "PNG bytes");
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
  const auto page = client_->Get("/report/evidence/f1/page.html", session);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/plain; charset=utf-8") << "never run as a page";
  const auto listing = client_->Get("/report/evidence/f1/", session);
  EXPECT_NE(listing->body.find("href=\"screenshot.png\""), std::string::npos) << listing->body;
  EXPECT_EQ(listing->body.find("link.txt"), std::string::npos);

  for (const char* path : {"/report/evidence/../secret.txt", "/report/evidence/f1/../../secret.txt",
                           "/report/evidence/%2e%2e/secret.txt", "/report/evidence/f1%2F..%2F..%2Fsecret.txt",
                           "/report/evidence/%252e%252e/secret.txt", "/report/evidence/f1/link.txt",
                           "/report/evidence/out/x.txt", "/report/evidence/out/", "/report/evidence/f1",
                           "/report/evidence/f1/missing.png", "/report/evidence/f1/sub/screenshot.png"}) {
    const auto refused = client_->Get(path, session);
    ASSERT_TRUE(refused) << path;
    EXPECT_NE(refused->status, 200) << path;
    EXPECT_EQ(refused->body.find("secret"), std::string::npos) << path;
    EXPECT_EQ(refused->body.find("outside"), std::string::npos) << path;
  }
}

TEST_F(ConsoleServerTest, RefusalsCarryTheSecurityHeadersAndAnOversizedBodyIsNotRead) {
  startConsole(cookieHash());
  const auto otherHost = client_->Get("/", {{"Host", "evil.example:" + std::to_string(server_->port())}});
  ASSERT_TRUE(otherHost);
  EXPECT_EQ(otherHost->status, 421);
  EXPECT_EQ(otherHost->get_header_value("X-Frame-Options"), "DENY");
  for (const char* path : {"/", "/api/state", "/static/console.js", "/nothing"}) {
    const auto answer = client_->Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->get_header_value("X-Frame-Options"), "DENY") << path;
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store") << path;
    EXPECT_EQ(answer->get_header_value("Referrer-Policy"), "no-referrer") << path;
    EXPECT_NE(answer->get_header_value("Content-Security-Policy").find("default-src 'self'"),
              std::string::npos);
  }
  const std::string big(ConsoleServer::kMaxBodyBytes + 1, 'a');
  const auto tooBig = client_->Post("/api/login", big, "application/json");
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->status, 413);
  for (const ConsoleAction& action : backend_.noted())
    EXPECT_NE(action.action, "login") << "no login was tried";
  // The page's script is a file of its own (no inline script under the policy).
  EXPECT_EQ(client_->Get("/")->body.find("<script>"), std::string::npos);
}

TEST_F(ConsoleServerTest, WithoutAPasswordThisMachineGetsASessionAtOnce) {
  startConsole("");
  const auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("id=\"run-state\""), std::string::npos);
  const std::string cookie = page->get_header_value("Set-Cookie");
  ASSERT_NE(cookie, "");
  const httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  EXPECT_EQ(client_->Get("/api/state", session)->status, 200);
  EXPECT_EQ(client_->Post("/api/run/start", session, "{}", "application/json")->status, 403)
      << "CSRF still holds";
}

TEST_F(ConsoleServerTest, AnAccountWithoutABrowserHasNoLiveView) {
  startConsole(cookieHash());
  auto [session, csrf] = logIn();
  session.emplace("X-CSRF-Token", csrf);
  const auto open = client_->Post("/api/accounts/7/live-view", session, "{}", "application/json");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, 409);
  EXPECT_NE(open->body.find("此账号没有打开的浏览器"), std::string::npos);
  EXPECT_EQ(client_->Get("/api/accounts/7/live-view/frame?after=0", session)->status, 410);
  EXPECT_EQ(client_
                ->Post("/api/accounts/7/live-view/input", session, R"({"kind":"text","text":"x"})",
                       "application/json")
                ->status,
            410);
  const auto login = client_->Post("/api/accounts/7/login", session, "{}", "application/json");
  EXPECT_NE(login->body.find("没有账号 7"), std::string::npos);
  EXPECT_EQ(backend_.noted().back().action, "open_login");
  EXPECT_EQ(backend_.noted().back().cacheId, "7");
}

TEST(ConsoleLiveView, FramesAndInputReachTheHeldPageAndAViewOnlyPageTakesNone) {
  OneHeldBrowser held;
  held.driver.script("isPageAlive", {"1"});
  FakeBackend backend("", &held);
  RealClock clock;
  ConsoleServer server(backend, {ConsoleAddress{"127.0.0.1", 0}, ""}, clock);
  ASSERT_EQ(server.start(), "");
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(60, 0);
  const auto page = client.Get("/");
  const std::string cookie = page->get_header_value("Set-Cookie");
  httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  session.emplace("X-CSRF-Token",
                  Json::parse(client.Get("/api/state", session)->body)["csrf"].get<std::string>());
  const auto post = [&](const std::string& path, const std::string& body) {
    return client.Post(("/api/accounts/7/live-view" + path).c_str(), session, body, "application/json");
  };

  const auto open = post("", "{}");
  ASSERT_TRUE(open);
  ASSERT_EQ(open->status, 200) << open->body;
  browser::ScreencastFrame frame{"JPEG-1", 200, 100, 400, 200, 0};
  ASSERT_TRUE(held.driver.deliverFrame(1, frame));
  const auto picture = client.Get("/api/accounts/7/live-view/frame?after=0", session);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body, "JPEG-1");
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(picture->get_header_value("X-Frame-Number"), "1");
  EXPECT_EQ(picture->get_header_value("X-Frame-Width"), "200");
  EXPECT_EQ(picture->get_header_value("X-View-Only"), "0");
  EXPECT_EQ(client.Get("/api/accounts/7/live-view/frame?after=1", session)->status, 204) << "none newer came";

  for (const char* input : {R"({"kind":"pointer","action":"press","x":50,"y":25})",
                            R"({"kind":"pointer","action":"move","x":60,"y":25})",
                            R"({"kind":"pointer","action":"release","x":70,"y":25,"touch":true})",
                            R"({"kind":"text","text":"验证码 42"})", R"({"kind":"key","key":"Enter"})"})
    EXPECT_EQ(post("/input", input)->status, 200) << input;
  const auto pointers = held.driver.callsOf("dispatchPointer");
  ASSERT_EQ(pointers.size(), 3u);
  EXPECT_EQ(pointers[0].args[0], "press");
  EXPECT_EQ(pointers[2].args.back(), "touch");
  ASSERT_EQ(held.driver.callsOf("insertText").size(), 1u);
  EXPECT_EQ(held.driver.callsOf("insertText")[0].args[0], "验证码 42");
  EXPECT_EQ(held.driver.callsOf("pressKey")[0].args[0], "Enter");
  std::vector<std::string> journalled;
  for (const ConsoleAction& action : backend.noted())
    if (action.cacheId == "7") journalled.push_back(action.action + " " + action.detail);
  EXPECT_EQ(journalled, (std::vector<std::string>{"live_view ", "click press ok", "click release ok",
                                                  "text ok", "key Enter ok"}))
      << "a drag's moves are not journalled one by one, nor the text typed";

  for (const char* bad : {R"({"kind":"pointer","action":"jump"})", R"({"kind":"paste"})", "not json"})
    EXPECT_EQ(post("/input", bad)->status, 400) << bad;

  held.turnRunning = true;
  const auto refused = post("/input", R"({"kind":"text","text":"x"})");
  EXPECT_EQ(refused->status, 409);
  EXPECT_NE(refused->body.find("只能查看"), std::string::npos) << refused->body;
  EXPECT_EQ(held.driver.callsOf("insertText").size(), 1u);
  const auto unchanged = client.Get("/api/accounts/7/live-view/frame?after=1", session);
  EXPECT_EQ(unchanged->status, 204);
  EXPECT_EQ(unchanged->get_header_value("X-View-Only"), "1") << "a page that does not change still tells";

  EXPECT_EQ(post("/close", "{}")->status, 200);
  EXPECT_EQ(client.Get("/api/accounts/7/live-view/frame?after=0", session)->status, 410);
}

TEST(ConsoleRefusal, NetworkAddressWithoutPasswordAndPortTaken) {
  ConsoleOptions open{ConsoleAddress{"0.0.0.0", 8080}, ""};
  EXPECT_NE(consoleRefusal(open).find("没有设置控制台密码"), std::string::npos);
  EXPECT_NE(consoleRefusal({ConsoleAddress{"127.0.0.1", 8080}, "not a hash"}), "");
  EXPECT_NE(consoleRefusal({ConsoleAddress{"127.0.0.1", 8080}, "", "cert.pem", ""}), "");

  FakeBackend backend("");
  RealClock clock;
  ConsoleServer first(backend, {ConsoleAddress{"127.0.0.1", 0}, ""}, clock);
  ASSERT_EQ(first.start(), "");
  ConsoleServer second(backend, {ConsoleAddress{"127.0.0.1", first.port()}, ""}, clock);
  EXPECT_NE(second.start().find("无法在 127.0.0.1:" + std::to_string(first.port()) + " 上监听"),
            std::string::npos);
}

}  // namespace
}  // namespace vidrella::console
