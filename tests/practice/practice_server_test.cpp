/*
 * Drives a PracticeServer over HTTP on loopback and checks its answers, its page variants, its
 * faults and the files it leaves in its data directory. Requests mostly go through a Browser,
 * which carries the login cookie from one call to the next. A publication takes a fixed path: log
 * in, open an upload to get its id, PUT the bytes, wait until the state is "done", then post both
 * ids to the publish address. The fixtures start a server on a temporary directory and change its
 * options while it runs; a second server on the same directory shows what survives a restart.
 * Tests about long waits build their own server on a VirtualClock instead.
 */
#include "practice/practice_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "common/file_util.h"
#include "common/sha256.h"
#include "practice/ledger.h"
#include "practice/login_store.h"
#include "practice/practice_faults.h"
#include "practice/upload_registry.h"
#include "temp_dir.h"
#include "virtual_clock.h"

namespace vidrella::practice {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The same size and seed give the same bytes on each run, because std::mt19937 has a fixed output
// sequence. Tests can therefore hash their own copy and compare it with the server's hash.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// One browser: a client that keeps the login cookie.
class Browser {
 public:
  // Ten seconds leave room for answers the server paces or delays, and still end the call when no
  // answer comes.
  explicit Browser(int port) : client_("127.0.0.1", port) { client_.set_read_timeout(10, 0); }

  // Takes over a cookie the answer sets, as logIn does. postJson and put do not, so a cookie set
  // by their answers would be ignored.
  httplib::Result get(const std::string& path) {
    auto result = client_.Get(path.c_str(), headers());
    remember(result);
    return result;
  }
  httplib::Result postJson(const std::string& path, const Json& body) {
    return client_.Post(path.c_str(), headers(), body.dump(), "application/json");
  }
  httplib::Result put(const std::string& path, const std::string& body) {
    return client_.Put(path.c_str(), headers(), body, "application/octet-stream");
  }
  // Logs in through the login form; gives the Set-Cookie header.
  std::string logIn(const std::string& nickname) {
    auto result =
        client_.Post("/practice/login", headers(),
                     httplib::Params{{"nickname", nickname}, {"next", PracticeServer::kAddVideoPath}});
    remember(result);
    // An answer without the header gives an empty string, and so does a request that got no
    // answer. Tests therefore read "" as "no login was made".
    return result ? result->get_header_value("Set-Cookie") : "";
  }
  // Announces a file by kind, name and size and gives the id under which its bytes are then PUT.
  // The result is empty when the server refuses, which tests use to check that no upload can
  // start, for example with the quota used up.
  std::string openUpload(const std::string& kind, const std::string& name, std::size_t size) {
    auto result = postJson("/practice/api/uploads", {{"kind", kind}, {"name", name}, {"size", size}});
    if (!result || result->status != 200) return {};
    return Json::parse(result->body).value("id", "");
  }
  // A null Json stands for a status the server would not give, for example for another account's
  // upload; an object carries "state" and "percent".
  Json uploadStatus(const std::string& id) {
    auto result = get("/practice/api/uploads/" + id);
    return result && result->status == 200 ? Json::parse(result->body) : Json();
  }
  // Uploads and waits until the platform has processed the file; gives the upload id.
  std::string upload(const std::string& kind, const std::string& name, const std::string& bytes) {
    // The size is announced first, since the PUT address contains the id this returns. An empty id
    // ends the upload here, before a PUT to an address without one.
    const std::string id = openUpload(kind, name, bytes.size());
    if (id.empty()) return {};
    auto result = put("/practice/api/uploads/" + id, bytes);
    if (!result || result->status != 200) return {};
    // Up to 100 polls 50 ms apart, about five seconds. The fixtures' processing time of 300 ms
    // passes in about six of them. The sleep is in real time, so tests on a VirtualClock open and
    // PUT by hand and advance their clock instead of calling this.
    for (int i = 0; i < 100 && uploadStatus(id).value("state", "") != "done"; ++i)
      std::this_thread::sleep_for(50ms);
    return id;
  }

  httplib::Client& client() { return client_; }
  // Keeps the part before the first ';', so "a=b; Max-Age=5; HttpOnly" becomes "a=b", which is
  // what a Cookie header sends back. Without a ';' the whole value is kept. An answer that sets no
  // cookie leaves the present one in place.
  void remember(const httplib::Result& result) {
    if (!result || !result->has_header("Set-Cookie")) return;
    const std::string header = result->get_header_value("Set-Cookie");
    cookie = header.substr(0, header.find(';'));
  }

  // Public so that a test can hand a login to another Browser, either on another thread or for a
  // server started later on another port.
  std::string cookie;

 private:
  // With no cookie the header is left out altogether instead of being sent empty, as a browser on
  // its first visit would do.
  httplib::Headers headers() const {
    return cookie.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", cookie}};
  }
  httplib::Client client_;
};

// Each test gets its own temporary directory and a running server on it. Members are destroyed in
// reverse order, so the server goes before the directory object it writes under; keep server
// declared after run.
class PracticeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PracticeOptions options;
    options.processingTime = 300ms;
    options.uploadBytesPerSecond = 0;
    start(options);
  }
  // Replaces the current server with one on the same data directory, so logins and the ledger are
  // read back from disk. Tests stop the old server first, because the new object is constructed
  // before the assignment destroys the old one. A failed ASSERT here leaves this helper, not the
  // calling test.
  void start(const PracticeOptions& options) {
    server = std::make_unique<PracticeServer>(dataDir(), options);
    ASSERT_TRUE(server->start());
  }
  std::string dataDir() const { return files::joinPath(run.path(), "practice"); }

  // The server checks the two category numbers as a pair. In these tests 17 needs a sub-category
  // and 9 is a valid one for it, while 15 is published with 0, meaning no sub-category.
  Json publishBody(const std::string& video, const std::string& cover, const std::string& title,
                   int channelId, int categoryId) {
    return {{"video", video},        {"cover", cover},         {"title", title},
            {"description", "简介"}, {"channelId", channelId}, {"categoryId", categoryId}};
  }

  testing::TempDir run;
  std::unique_ptr<PracticeServer> server;
};

TEST_F(PracticeServerTest, ListensOnLoopbackOnly) {
  ASSERT_GT(server->port(), 0);
  EXPECT_EQ(server->baseUrl(), "http://127.0.0.1:" + std::to_string(server->port()));

  // The kernel's table of listening sockets shows the port bound to 127.0.0.1 and nothing else.
  char portHex[8];
  // The kernel prints ports as four upper-case hexadecimal digits, so 8080 has to become "1F90" to
  // be found in the table.
  std::snprintf(portHex, sizeof portHex, "%04X", server->port());
  int loopback = 0, other = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line of each table holds the column titles and is dropped.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state != "0A" || local.substr(local.find(':') + 1) != portHex) continue;
      (local == std::string("0100007F:") + portHex ? loopback : other)++;
    }
  }
  EXPECT_EQ(loopback, 1);
  EXPECT_EQ(other, 0);

  // And an address of this machine other than loopback does not answer.
  ifaddrs* addresses = nullptr;
  // An ASSERT is fine here because there is no list to free yet. The loop below uses EXPECT, so
  // that a failure still reaches freeifaddrs.
  ASSERT_EQ(getifaddrs(&addresses), 0);
  for (ifaddrs* a = addresses; a; a = a->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before its family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, ip, sizeof ip);
    // Loopback addresses are left out, since the server is meant to answer there. On a machine
    // with no other IPv4 address the loop tries nothing, and the table check above carries the
    // test.
    if (std::string(ip).starts_with("127.")) continue;
    httplib::Client outside(ip, server->port());
    // An address that drops packets silently would otherwise hold the test up for much longer than
    // this second.
    outside.set_connection_timeout(1, 0);
    EXPECT_FALSE(outside.Get("/")) << ip;
  }
  freeifaddrs(addresses);
}

TEST_F(PracticeServerTest, WithoutLoginTheAddressShowsTheLoginForm) {
  Browser browser(server->port());
  // The form comes with status 200 at the add-video address itself, not through a redirect. The
  // texts looked for below belong to the logged-in page: the drop area, the user name and the
  // quota in a "strong". The API, in contrast, answers 401.
  auto page = browser.get(PracticeServer::kAddVideoPath);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("login-form"), std::string::npos);
  EXPECT_EQ(page->body.find("拖拽视频"), std::string::npos);
  EXPECT_EQ(page->body.find("user-name"), std::string::npos);
  EXPECT_EQ(page->body.find("<strong"), std::string::npos);
  EXPECT_EQ(browser.get("/practice/api/account")->status, 401);
  EXPECT_EQ(browser.openUpload("video", "a.mp4", 10), "");
}

TEST_F(PracticeServerTest, LoginLastsAndSurvivesTheProgram) {
  Browser browser(server->port());
  // The blanks around the name test the trimming and the angle brackets the escaping. The page
  // must show the name as &lt;小王&gt;, while the account API at the end gives it back unescaped.
  const std::string setCookie = browser.logIn("  球迷<小王>  ");
  // 31536000 seconds are 365 days, so the cookie outlives a browser session.
  EXPECT_NE(setCookie.find("Max-Age=31536000"), std::string::npos);
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);

  auto page = browser.get(PracticeServer::kAddVideoPath);
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("拖拽视频"), std::string::npos);
  EXPECT_NE(page->body.find(R"(<span class="user-name">球迷&lt;小王&gt;</span>)"), std::string::npos);
  // Nothing has been published yet, so the page shows the whole default quota of 20.
  EXPECT_NE(page->body.find("<strong>20</strong>"), std::string::npos);
  // The cookie token is not kept in the clear.
  const std::string token = browser.cookie.substr(browser.cookie.find('=') + 1);
  EXPECT_EQ(files::readFile(files::joinPath(dataDir(), "logins.json")).value_or("").find(token),
            std::string::npos);

  // The new server shares nothing with the old one but the data directory. The copied cookie can
  // be recognised there only if the login was written to disk.
  server->stop();
  start({});
  Browser again(server->port());
  again.cookie = browser.cookie;
  EXPECT_EQ(Json::parse(again.get("/practice/api/account")->body)["nickname"], "球迷<小王>");
}

TEST_F(PracticeServerTest, BadNicknamesAreRefusedWithAMessage) {
  // The three spaces show that the name is trimmed before it is tested for being empty. The 401
  // afterwards confirms that no login was made, beyond the missing cookie.
  for (const std::string& nickname : std::vector<std::string>{"", "   ", std::string(21, 'a')}) {
    Browser browser(server->port());
    EXPECT_EQ(browser.logIn(nickname), "") << nickname;
    EXPECT_EQ(browser.get("/practice/api/account")->status, 401);
  }
}

TEST_F(PracticeServerTest, AutoLoginLogsInThroughTheLoginFormOnly) {
  auto options = server->options();
  options.autoLogin = true;
  server->setOptions(options);
  const std::string loginsFile = files::joinPath(dataDir(), "logins.json");
  // Page requests without a cookie make no login and write nothing: they get a form that sends itself.
  for (int i = 0; i < 20; ++i) {
    // A new Browser for each request, so none of them can bring a cookie from an earlier round.
    const auto page = Browser(server->port()).get(PracticeServer::kAddVideoPath);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(R"(name="auto" value="1")"), std::string::npos);
    EXPECT_NE(page->body.find(".submit()"), std::string::npos);
  }
  EXPECT_FALSE(files::readFile(loginsFile).has_value());

  Browser first(server->port()), second(server->port());
  // Posts what the self-sending form posts: an empty nickname and auto=1. Browser::logIn cannot
  // stand in for it, because it does not send the auto field.
  auto autoLogIn = [&](Browser& browser, const std::string& next) {
    browser.remember(browser.client().Post("/practice/login",
                                           httplib::Params{{"nickname", ""}, {"auto", "1"}, {"next", next}}));
  };
  // The order matters: the generated names count up, so the first login becomes 练习号1 and the
  // second 练习号2.
  autoLogIn(first, PracticeServer::kAddVideoPath);
  autoLogIn(second, PracticeServer::kFirstPagePath);
  EXPECT_NE(first.get(PracticeServer::kAddVideoPath)->body.find(R"(<span class="user-name">练习号1</span>)"),
            std::string::npos);
  EXPECT_NE(
      second.get(PracticeServer::kFirstPagePath)->body.find(R"(<span class="user-name">练习号2</span>)"),
      std::string::npos);
  EXPECT_EQ(Json::parse(first.get("/practice/api/account")->body)["nickname"], "练习号1");

  // Looking pages up and ending unknown logins change nothing on disk.
  const auto written = std::filesystem::last_write_time(files::toFsPath(loginsFile));
  const std::string before = files::readFile(loginsFile).value_or("");
  for (int i = 0; i < 5; ++i) {
    first.get(PracticeServer::kAddVideoPath);
    Browser(server->port()).get("/practice/logout");
  }
  EXPECT_EQ(files::readFile(loginsFile).value_or(""), before);
  EXPECT_EQ(std::filesystem::last_write_time(files::toFsPath(loginsFile)), written);

  // Without the switch the hidden field logs nobody in.
  options.autoLogin = false;
  server->setOptions(options);
  Browser third(server->port());
  // With the switch off, the posted nickname counts for what it is, an empty one, and is refused
  // like any other.
  autoLogIn(third, PracticeServer::kAddVideoPath);
  EXPECT_EQ(third.get("/practice/api/account")->status, 401);
}

TEST(LoginStore, KeepsTheNewestLoginsOnly) {
  testing::TempDir dir;
  const std::string path = dir.file("logins.json");
  constexpr std::size_t kKept = 10;
  LoginStore store(path, kKept);
  std::vector<std::string> tokens;
  // Thirteen logins go into a store that keeps ten, so n0, n1 and n2 drop out and n3 to n12 stay.
  // tokens[3] is the oldest one left.
  for (std::size_t i = 0; i < kKept + 3; ++i) tokens.push_back(*store.logIn("n" + std::to_string(i)));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(store.nicknameOf(tokens[i]).has_value());
  EXPECT_EQ(store.nicknameOf(tokens[3]), "n3");
  EXPECT_EQ(store.nicknameOf(tokens.back()), "n" + std::to_string(kKept + 2));
  EXPECT_EQ(Json::parse(*files::readFile(path))["logins"].size(), kKept);
  LoginStore fewer(path, 5);  // a file with more than the store keeps is cut on reading
  // Of n3 to n12 the five newest are n8 to n12. Checking n7 and n8 pins the cut to exactly that
  // place.
  EXPECT_FALSE(fewer.nicknameOf(tokens[7]).has_value());
  EXPECT_EQ(fewer.nicknameOf(tokens[8]), "n8");
}

TEST_F(PracticeServerTest, UploadProgressRisesThenProcessesThenFinishes) {
  auto options = server->options();
  // 150 KiB at 100 KiB/s take about 1.5 s, so polling every 50 ms sees the upload on the way many
  // times. The 600 ms of processing are likewise long enough for several polls to catch that
  // state.
  options.uploadBytesPerSecond = 100 * 1024;
  options.processingTime = 600ms;
  server->setOptions(options);
  Browser browser(server->port());
  browser.logIn("阿强");
  const std::string bytes = randomBytes(150 * 1024, 7);
  const std::string id = browser.openUpload("video", "片段.mp4", bytes.size());
  ASSERT_FALSE(id.empty());

  // The PUT returns after the whole body has been taken, so it runs on a thread of its own while
  // this one polls. It uses a second Browser with a copy of the cookie, which keeps the two from
  // sharing one client. id and bytes are captured by reference and stay alive until the join.
  std::thread sender([&, cookie = browser.cookie] {
    Browser uploader(server->port());
    uploader.cookie = cookie;
    uploader.put("/practice/api/uploads/" + id, bytes);
  });
  std::vector<std::string> states;
  std::vector<int> percents;
  for (int i = 0; i < 100; ++i) {
    const Json status = browser.uploadStatus(id);
    states.push_back(status.value("state", ""));
    if (states.back() == "uploading") percents.push_back(status.value("percent", -1));
    if (states.back() == "done") break;
    std::this_thread::sleep_for(50ms);
  }
  // Joined before the first ASSERT: leaving the test with a joinable std::thread would end the
  // whole program through std::terminate.
  sender.join();
  EXPECT_EQ(states.back(), "done");
  EXPECT_NE(std::find(states.begin(), states.end(), "processing"), states.end());
  ASSERT_GE(percents.size(), 3u);
  // is_sorted also accepts equal neighbours, which two quick polls can give. The next check
  // therefore asks for a real rise from first to last, and the one after it for a value strictly
  // between 0 and 100.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_LT(percents.front(), percents.back());
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }));
}

TEST_F(PracticeServerTest, PublicationGoesIntoTheLedgerWithHashesAndCountsAgainstTheQuota) {
  auto options = server->options();
  options.dailyQuota = 2;
  server->setOptions(options);
  Browser browser(server->port());
  browser.logIn("阿强");
  const std::string video = randomBytes(70000, 1), cover = randomBytes(3000, 2);
  // The name carries a Windows folder. The ledger is expected to hold the bare file name, so the
  // folder part has to be cut off at the backslashes too.
  const std::string videoId = browser.upload("video", "C:\\素材\\篮球 教学.mp4", video);
  const std::string coverId = browser.upload("cover", "篮球 教学.jpg", cover);
  ASSERT_FALSE(videoId.empty());
  ASSERT_FALSE(coverId.empty());

  auto result = browser.postJson("/practice/api/publish", publishBody(videoId, coverId, "篮球 教学", 17, 9));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;

  const Json ledger = Json::parse(browser.get(PracticeServer::kLedgerPath)->body);
  ASSERT_EQ(ledger.size(), 1u);
  const Json& p = ledger[0];
  EXPECT_EQ(p["nickname"], "阿强");
  EXPECT_EQ(p["title"], "篮球 教学");
  EXPECT_EQ(p["description"], "简介");
  // The request sent the numbers 17 and 9; the ledger holds the names they stand for.
  EXPECT_EQ(p["channel"], "体育");
  EXPECT_EQ(p["category"], "篮球");
  EXPECT_EQ(p["video"]["name"], "篮球 教学.mp4");
  EXPECT_EQ(p["video"]["size"], video.size());
  EXPECT_EQ(p["video"]["sha256"], Sha256::hex(video));
  EXPECT_EQ(p["cover"]["sha256"], Sha256::hex(cover));
  EXPECT_EQ(p["cover"]["size"], cover.size());
  EXPECT_FALSE(p["time"].get<std::string>().empty());
  // The same ledger lies on disk, and the API of the server object agrees.
  EXPECT_EQ(Json::parse(files::readFile(files::joinPath(dataDir(), "published.json")).value_or("null")),
            ledger);
  ASSERT_EQ(server->publications().size(), 1u);
  EXPECT_EQ(server->publications()[0].video.sha256, Sha256::hex(video));

  // A used upload cannot be published twice.
  EXPECT_EQ(browser.postJson("/practice/api/publish", publishBody(videoId, coverId, "again", 17, 9))->status,
            400);

  // Quota 2 less one publication leaves 1, which also shows that the refused second use of the
  // same upload was not counted.
  EXPECT_NE(browser.get(PracticeServer::kAddVideoPath)->body.find("<strong>1</strong>"), std::string::npos);
  const std::string second = browser.upload("video", "b.mp4", "x");
  const std::string secondCover = browser.upload("cover", "b.jpg", "y");
  ASSERT_EQ(
      browser.postJson("/practice/api/publish", publishBody(second, secondCover, "财经 短评", 15, 0))->status,
      200);
  // Channel 15 was sent with category 0, which is recorded as an empty name rather than refused.
  EXPECT_EQ(server->publications()[1].category, "");
  // At 0 the page shows 0 and no upload can start.
  EXPECT_NE(browser.get(PracticeServer::kAddVideoPath)->body.find("<strong>0</strong>"), std::string::npos);
  EXPECT_EQ(browser.openUpload("video", "c.mp4", 5), "");
  EXPECT_EQ(Json::parse(browser.get("/practice/api/my-publications")->body).size(), 2u);

  // The ledger is read back by the next program run.
  server->stop();
  // Default options are enough here, because the publications come from the data directory and not
  // from the options.
  start({});
  EXPECT_EQ(server->publications().size(), 2u);
}

TEST_F(PracticeServerTest, PublicationsMissingAPieceAreRefused) {
  Browser browser(server->port());
  browser.logIn("阿强");
  const std::string videoId = browser.upload("video", "v.mp4", randomBytes(1000, 3));
  const std::string coverId = browser.upload("cover", "v.jpg", "jpg");
  struct Case {
    const char* what;
    Json body;
  };
  // The character takes three bytes in UTF-8, so 31 of them are 93 bytes. The 30 that are accepted
  // further down are 90 bytes, which shows that the limit counts characters.
  std::string longTitle;
  for (int i = 0; i < 31; ++i) longTitle += "字";
  // Each case differs in one piece from a body that would be accepted, so a 400 can be put down to
  // that piece. All of them name the same two uploads, and none of the refusals may use those up:
  // the valid request after the loop needs them.
  const std::vector<Case> cases = {
      {"title of 31 characters", publishBody(videoId, coverId, longTitle, 17, 9)},
      {"empty title", publishBody(videoId, coverId, "  ", 17, 9)},
      {"no cover", publishBody(videoId, "", "t", 17, 9)},
      {"cover as video", publishBody(coverId, coverId, "t", 17, 9)},
      {"unknown channel", publishBody(videoId, coverId, "t", 16, 0)},
      {"channel needs its sub-category", publishBody(videoId, coverId, "t", 17, 0)},
      {"sub-category of another channel", publishBody(videoId, coverId, "t", 17, 4)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(browser.postJson("/practice/api/publish", c.body)->status, 400) << c.what;
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "字";
  EXPECT_EQ(browser.postJson("/practice/api/publish", publishBody(videoId, coverId, thirty, 17, 9))->status,
            200);

  // Another account cannot use these uploads or see their progress.
  Browser other(server->port());
  // The status asked for exists, but under the first account. The other account gets no status
  // object at all, hence the null.
  other.logIn("别人");
  EXPECT_TRUE(other.uploadStatus(coverId).is_null());
}

// ---- the "today" variant ------------------------------------------------------------------------------

class TodayVariantServerTest : public PracticeServerTest {
 protected:
  // Replaces the base SetUp instead of calling it, so one server is started, and that one has the
  // variant from its first request on.
  void SetUp() override {
    PracticeOptions options;
    options.processingTime = 300ms;
    options.uploadBytesPerSecond = 0;
    options.pageVariant = "today";
    start(options);
  }
  // Builds the address a browser without a login is sent to. The page is put into the query as it
  // is, without percent-encoding, and is compared in that form.
  static std::string loginFor(const std::string& page) {
    return std::string(PracticeServer::kTodayLoginPath) + "?next=" + page;
  }
};

TEST_F(TodayVariantServerTest, FirstAddressesRedirectToTodaysAndALoginGoesThroughItsOwnPage) {
  const std::string addVideo = PracticeServer::kTodayAddVideoPath;
  const std::string firstPage = PracticeServer::kTodayFirstPagePath;
  struct Case {
    std::string path;
    std::string location;
  };
  // httplib does not follow redirects unless told to, so the 302 and its Location can be read
  // directly. An ASSERT inside the lambda leaves the lambda, and the test goes on after the call.
  const auto expectRedirects = [&](Browser& browser, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const auto answer = browser.get(c.path);
      ASSERT_TRUE(answer) << c.path;
      EXPECT_EQ(answer->status, 302) << c.path;
      EXPECT_EQ(answer->get_header_value("Location"), c.location) << c.path;
    }
  };
  Browser browser(server->port());
  // This runs before any login. An old address leads to its counterpart of today, with its query
  // kept, and an address of today leads to the login page with itself as next. A browser starting
  // at an old address therefore takes two redirects to the form.
  expectRedirects(browser, {
                               {PracticeServer::kAddVideoPath, addVideo},
                               {PracticeServer::kFirstPagePath, firstPage},
                               {std::string(PracticeServer::kFirstPagePath) + "?from=publish&id=7",
                                firstPage + "?from=publish&id=7"},
                               {"/", firstPage},
                               {addVideo, loginFor(addVideo)},
                               {firstPage, loginFor(firstPage)},
                           });

  // The login page goes on only to a page of the platform; anything else becomes the add-video page.
  for (const auto& [next, kept] :
       std::vector<std::pair<std::string, std::string>>{{firstPage, firstPage},
                                                        {addVideo, addVideo},
                                                        {"https://example.com/", addVideo},
                                                        {"", addVideo}}) {
    const auto login = browser.get(std::string(PracticeServer::kTodayLoginPath) + "?next=" + next);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    EXPECT_NE(login->body.find("login-form"), std::string::npos);
    EXPECT_NE(login->body.find("name=\"next\" value=\"" + kept + "\""), std::string::npos) << next;
  }
  // Posted by hand, because Browser::logIn sends the add-video path as next and this login has to
  // lead to the first page. The cookie then has to be taken over with remember.
  auto loggedIn =
      browser.client().Post("/practice/login", httplib::Params{{"nickname", "阿强"}, {"next", firstPage}});
  ASSERT_TRUE(loggedIn);
  // A 303 makes a browser load the next page with GET, so reloading that page does not send the
  // login form again.
  EXPECT_EQ(loggedIn->status, 303);
  EXPECT_EQ(loggedIn->get_header_value("Location"), firstPage);
  browser.remember(loggedIn);

  // Logged in, the pages are there and the login page sends the browser on.
  const auto page = browser.get(addVideo);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(R"(<span class="user-info"><span class="name">阿强</span></span>)"),
            std::string::npos);
  EXPECT_EQ(page->body.find("user-name"), std::string::npos);
  EXPECT_EQ(browser.get(firstPage)->status, 200);
  // The same login address that showed a form before now redirects: without next to the add-video
  // page, with next to the page named there.
  expectRedirects(browser, {{PracticeServer::kTodayLoginPath, addVideo},
                            {loginFor(firstPage), firstPage},
                            {PracticeServer::kAddVideoPath, addVideo}});
  const auto logout = browser.get("/practice/logout");
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->get_header_value("Location"), addVideo);

  // The script and the links of today's pages name only today's addresses.
  for (const std::string& text : {page->body, browser.get("/practice/static/addvideo.js")->body}) {
    EXPECT_EQ(text.find("/mpfe/v3/"), std::string::npos);
    EXPECT_NE(text.find(firstPage), std::string::npos);
  }
}

TEST_F(TodayVariantServerTest, EachVariantServesItsOwnAddressesOnly) {
  Browser browser(server->port());
  browser.logIn("阿强");
  // The variant is switched on the running server and the login stays valid, so the 200 at the
  // add-video address is the logged-in page's and the 404s are not caused by a missing login.
  for (const char* variant : {"", "renamed"}) {
    auto options = server->options();
    options.pageVariant = variant;
    server->setOptions(options);
    for (const char* path : {PracticeServer::kTodayAddVideoPath, PracticeServer::kTodayFirstPagePath,
                             PracticeServer::kTodayLoginPath})
      EXPECT_EQ(browser.get(path)->status, 404) << variant << " " << path;
    EXPECT_EQ(browser.get(PracticeServer::kAddVideoPath)->status, 200) << variant;
  }
}

TEST_F(TodayVariantServerTest, PublicationsTakeTitlesOfFiveToSeventyTwoCharacters) {
  Browser browser(server->port());
  browser.logIn("阿强");
  auto characters = [](int n) {
    std::string title;
    for (int i = 0; i < n; ++i) title += "字";
    return title;
  };
  struct Case {
    std::string title;
    int status;
  };
  // The limits are met from both sides, with 4 and 5 and with 72 and 73 characters. " day1 " has
  // six characters but four after trimming, and is refused; "day12" has five and passes, so Latin
  // letters count like Chinese characters.
  const std::vector<Case> cases = {{characters(4), 400},  {" day1 ", 400},       {characters(5), 200},
                                   {characters(72), 200}, {characters(73), 400}, {"day12", 200}};
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    // Each case uploads its own pair of files, because a publication uses its uploads up and could
    // not lend them to the next case.
    const std::string video = browser.upload("video", "v" + std::to_string(n) + ".mp4", randomBytes(500, n));
    const std::string cover = browser.upload("cover", "v.jpg", "jpg");
    const auto answer = browser.postJson("/practice/api/publish", publishBody(video, cover, c.title, 17, 9));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.title;
    if (c.status == 200)
      EXPECT_EQ(Json::parse(answer->body)["next"], PracticeServer::kTodayFirstPagePath);
    else
      EXPECT_EQ(Json::parse(answer->body)["error"], "标题需为5-72个字");
  }
  ASSERT_EQ(server->publications().size(), 3u);
  // The accepted titles are, in order, the one of 5 characters, the one of 72 and "day12", so
  // index 1 is the one at the upper limit.
  EXPECT_EQ(server->publications()[1].title, characters(72));
}

TEST_F(PracticeServerTest, FaultsBreakUploadsRefusePublicationsAndStallPages) {
  Browser browser(server->port());
  browser.logIn("阿强");
  auto options = server->options();
  options.failUpload = true;
  server->setOptions(options);
  const std::string bytes = randomBytes(200000, 4);
  // Opened and sent by hand: Browser::upload would return an empty id on the broken PUT, and the
  // id is needed to ask for the status.
  const std::string id = browser.openUpload("video", "v.mp4", bytes.size());
  auto put = browser.put("/practice/api/uploads/" + id, bytes);
  // The server may cut the connection or answer with an error; either counts as broken. What has
  // to be exact is the state recorded for the upload.
  EXPECT_TRUE(!put || put->status != 200);
  const Json status = browser.uploadStatus(id);
  EXPECT_EQ(status["state"], "failed");
  EXPECT_LE(status["percent"].get<int>(), 50);

  // One fault is switched off as the next goes on, so each part sees the effect of a single fault.
  // Both files must first upload normally for the refusal to be that of the publication.
  options.failUpload = false;
  options.refusePublication = true;
  server->setOptions(options);
  const std::string videoId = browser.upload("video", "v.mp4", bytes);
  const std::string coverId = browser.upload("cover", "v.jpg", "jpg");
  auto refused = browser.postJson("/practice/api/publish", publishBody(videoId, coverId, "t", 17, 9));
  EXPECT_EQ(refused->status, 403);
  EXPECT_NE(Json::parse(refused->body)["error"].get<std::string>().find("发布失败"), std::string::npos);
  EXPECT_TRUE(server->publications().empty());

  options.refusePublication = false;
  options.neverFinishLoading = true;
  server->setOptions(options);
  const std::string page = browser.get(PracticeServer::kAddVideoPath)->body;
  EXPECT_NE(page.find("拖拽视频"), std::string::npos);  // the page content is all there ...
  EXPECT_NE(page.find(R"(src="/practice/stall")"), std::string::npos);
  httplib::Client client("127.0.0.1", server->port());  // ... but one of its resources never completes
  const auto started = std::chrono::steady_clock::now();
  // The receiver runs when bytes arrive, and returning false makes httplib end the request with
  // Error::Canceled. The test thus also needs the stalling address to keep sending a little; with
  // plain silence the receiver would not get its turn.
  const auto stalled = client.Get("/practice/stall", [&](const char*, std::size_t) {
    return std::chrono::steady_clock::now() - started < 1500ms;  // gives up waiting after 1.5 s
  });
  EXPECT_EQ(stalled.error(), httplib::Error::Canceled);
  // The bound lies a little under the 1.5 s of the receiver. It shows that the response was still
  // open then and had not ended early.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1400ms);
}

TEST_F(PracticeServerTest, ServesItsOwnFilesOnly) {
  Browser browser(server->port());
  EXPECT_EQ(browser.get("/practice/static/addvideo.js")->status, 200);
  EXPECT_EQ(browser.get("/practice/static/practice.css")->get_header_value("Content-Type"),
            "text/css; charset=utf-8");
  // %2F is an encoded slash, so decoded the name would be "../practice_server.cpp" and lead out of
  // the static folder.
  EXPECT_EQ(browser.get("/practice/static/..%2Fpractice_server.cpp")->status, 404);
  EXPECT_EQ(browser.get("/practice/static/login.html")->status, 404);
}

// Sends `head` on a plain socket, never a body, and gives what the server answers first: its bytes,
// "<closed>" when it closed the connection, "<silent>" when it said nothing for ten seconds.
std::string answerToHead(int port, const std::string& head) {
  // A plain socket is used because an HTTP client would send the body its headers announce. Here
  // the head alone has to be enough to get an answer.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // This stays the answer when the peer closes without sending, and also when connecting fails or
  // the connection is reset. Only a receive timeout is told apart, as "<silent>".
  std::string answer = "<closed>";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);  // may break off when the server closes
    char buffer[4096];
    // One recv is enough, since the callers look for the status in the first line. When
    // SO_RCVTIMEO runs out, recv gives -1 with EAGAIN or EWOULDBLOCK.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) answer = "<silent>";
  }
  ::close(fd);
  return answer;
}

TEST_F(PracticeServerTest, BodiesOverTheirRouteLimitAreRefusedBeforeTheyAreRead) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
  struct Case {
    std::string head;
    std::string status;
  };
  // The statuses are searched with a blank on both sides, as they stand in "HTTP/1.1 413 ...", so
  // digits elsewhere cannot match as easily. 209715200 bytes are 200 MiB. Two lengths are one byte
  // over their limit, and a chunked body announces no length at all, hence 411.
  const Case cases[] = {
      {"POST /practice/login HTTP/1.1\r\n" + host + "Content-Length: 209715200\r\n\r\n", " 413 "},
      {"POST /practice/api/publish HTTP/1.1\r\n" + host +
           "Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n",
       " 413 "},
      {"POST /practice/login HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", " 411 "},
      {"PUT /practice/api/uploads/1x1 HTTP/1.1\r\n" + host +
           "Content-Length: " + std::to_string(UploadRegistry::kMaxUploadBytes + 1) + "\r\n\r\n",
       " 413 "},
  };
  for (const auto& c : cases) {
    const std::string answer = answerToHead(server->port(), c.head);
    EXPECT_NE(answer.find(c.status), std::string::npos) << c.head << answer;
  }
  // A refused body is not read as the next request, and a head that never ends is not read for ever:
  // the server answers at once instead of reading on.
  const std::string refused =
      "POST /practice/login HTTP/1.1\r\n" + host + "Content-Length: 209715200\r\n\r\n";
  // One MiB of letters follows the refused head. Taken for a second request they would be
  // malformed and bring a 400, so the answer may contain the 413 but no 400.
  const std::string afterRefusal = answerToHead(server->port(), refused + std::string(1 << 20, 'a'));
  EXPECT_NE(afterRefusal.find(" 413 "), std::string::npos);
  EXPECT_EQ(afterRefusal.find("400"), std::string::npos);
  // One request line and one header line that go on for 1 MiB without ending. An error answer and
  // a closed connection are both accepted; ten seconds of silence would mean that the server is
  // still waiting for more.
  for (const std::string& endless :
       {"GET /" + std::string(1 << 20, 'a'), "GET / HTTP/1.1\r\nX: " + std::string(1 << 20, 'a')})
    EXPECT_NE(answerToHead(server->port(), endless), "<silent>");
  // A body at the limit is still read.
  Browser browser(server->port());
  browser.logIn("阿强");
  // As many blanks as the limit allows are within the size but are not JSON. The 400 therefore
  // comes from the handler that read them, where the limit would have given 413.
  const auto atLimit = browser.client().Post("/practice/api/publish", {{"Cookie", browser.cookie}},
                                             std::string(kMaxBodyBytes, ' '), "application/json");
  ASSERT_TRUE(atLimit);
  EXPECT_EQ(atLimit->status, 400);
}

TEST_F(PracticeServerTest, AnswersOnlyRequestsAddressedToThisMachine) {
  const std::string port = std::to_string(server->port());
  // The neighbouring port, and 1 where adding one would leave the 16-bit range at 65535.
  const std::string otherPort = std::to_string(server->port() == 65535 ? 1 : server->port() + 1);
  const std::pair<std::string, int> cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"[::1]:" + port, 200},
      {"evil.example:" + port, 421},
      {"127.0.0.1.evil.example:" + port, 421},
      {"127.0.0.1:" + otherPort, 421},
      {"127.0.0.1", 421},
      {"", 421},
  };
  httplib::Client client("127.0.0.1", server->port());
  for (const auto& [host, status] : cases) {
    // A static file needs no login, so the status depends on the Host header alone.
    const auto result = client.Get("/practice/static/practice.css", {{"Host", host}});
    ASSERT_TRUE(result) << host;
    EXPECT_EQ(result->status, status) << host;
  }
}

TEST(PracticeServerClock, TheNeverFinishingPageIsAFaultAndEndsAfterTheRequestBound) {
  testing::TempDir run;
  VirtualClock clock(std::chrono::system_clock::from_time_t(1700000000));
  PracticeOptions options;
  options.maxRequestTime = std::chrono::minutes(2);
  PracticeServer server(files::joinPath(run.path(), "practice"), options, clock);
  ASSERT_TRUE(server.start());
  httplib::Client client("127.0.0.1", server.port());
  // This timeout runs in real time, while the two minutes below pass on the virtual clock. The
  // server has to wait through its own clock for the answer to arrive in time.
  client.set_read_timeout(10, 0);
  EXPECT_EQ(client.Get("/practice/stall")->status, 404);  // no fault, no stalling page

  options.neverFinishLoading = true;
  server.setOptions(options);
  const auto before = clock.now();
  const auto stalled = client.Get("/practice/stall");  // two virtual minutes, then the response ends
  ASSERT_TRUE(stalled);
  EXPECT_EQ(stalled->status, 200);
  // Time is read from the same clock the server waits on, so the difference shows that the
  // response stayed open for the whole bound before it ended.
  EXPECT_GE(clock.now() - before, std::chrono::minutes(2));
  EXPECT_LE(stalled->body.size(), 121u);
}

// A whole day in virtual time: uploads paced by the clock, the quota spent, and given back the next day.
TEST(PracticeServerClock, TheQuotaDayAndUploadPacingFollowTheClock) {
  testing::TempDir run;
  VirtualClock clock(std::chrono::system_clock::from_time_t(1700000000));
  PracticeOptions options;
  options.dailyQuota = 1;
  options.uploadBytesPerSecond = 100 * 1024;
  options.processingTime = std::chrono::seconds(3);
  PracticeServer server(files::joinPath(run.path(), "practice"), options, clock);
  ASSERT_TRUE(server.start());
  Browser browser(server.port());
  browser.logIn("阿强");
  // Runs one upload and publication with the clock moved by hand. It gives the HTTP status, or 0
  // when a step before the publish request went wrong, which no expected status equals.
  auto publishOne = [&](const std::string& title) {
    const std::string video = browser.openUpload("video", "v.mp4", 512 * 1024);
    const std::string cover = browser.openUpload("cover", "v.jpg", 10);
    if (video.empty() || cover.empty()) return 0;
    browser.put("/practice/api/uploads/" + video, randomBytes(512 * 1024, 7));
    browser.put("/practice/api/uploads/" + cover, "0123456789");
    // Right after the PUT the clock has not moved through the processing time yet, so the state
    // has to be "processing". The 3 s added next are exactly that time.
    if (browser.uploadStatus(video)["state"] != "processing") return 0;
    clock.advance(std::chrono::seconds(3));
    return browser
        .postJson("/practice/api/publish", {{"video", video},
                                            {"cover", cover},
                                            {"title", title},
                                            {"description", "简介"},
                                            {"channelId", 15},
                                            {"categoryId", 0}})
        ->status;
  };
  const auto start = clock.now();
  EXPECT_EQ(publishOne("第一天"), 200);
  EXPECT_GE(clock.now() - start, std::chrono::seconds(5 + 3));  // 512 KiB at 100 KiB/s, then processing
  EXPECT_EQ(browser.openUpload("video", "v.mp4", 10), "");      // the day's quota is used
  // With a daily quota of 1 the second publication can succeed only if the count starts anew with
  // the new date.
  clock.advance(std::chrono::hours(24));
  EXPECT_EQ(publishOne("第二天"), 200);
  const auto publications = server.publications();
  ASSERT_EQ(publications.size(), 2u);
  // 512 KiB at 100 KiB/s take 5.12 s and processing 3 s, so a publication falls about 8.12 s after
  // its start. The two lie near 8.12 s and 86416.24 s after the beginning, in whole seconds 8 and
  // 86416, which are 24 * 3600 + 8 apart.
  EXPECT_EQ(publications[1].unixTime - publications[0].unixTime, 24 * 3600 + 8);
  // The first ten characters of the time are compared as the day, which has to differ after more
  // than 24 hours.
  EXPECT_NE(publications[0].time.substr(0, 10), publications[1].time.substr(0, 10));
}

TEST(PublicationLedger, IdsAreSixtyFourBitAndAForeignFileIsNeverOverwritten) {
  testing::TempDir dir;
  // 2147483647 is the largest 32-bit signed number, so the next id, one higher, fits only if ids
  // are kept in 64 bits both in memory and in the file.
  const std::string path = dir.write("published.json", R"([{"id":2147483647,"nickname":"阿强"}])");
  {
    PublicationLedger ledger(path);
    EXPECT_EQ(ledger.problem(), "");
    Publication next;
    ASSERT_TRUE(ledger.add(next));
    EXPECT_EQ(next.id, 2147483648);
  }
  // A new ledger object reads the file again, which shows that the large id was written and parsed
  // back whole.
  EXPECT_EQ(PublicationLedger(path).all().back().id, 2147483648);
  // This id is the largest 64-bit signed number. There is no next one, so add has to give false
  // instead of overflowing to a negative id.
  dir.write("full.json", R"([{"id":9223372036854775807}])");
  Publication beyond;
  EXPECT_FALSE(PublicationLedger(dir.file("full.json")).add(beyond));

  // Each text differs in its own way from a list of records with a positive whole id: an object
  // instead of a list, an id that is missing, a string, 0 or a fraction, an element that is no
  // record, and text that is not JSON.
  for (const std::string foreign : {R"({"id":1})", R"([{"nickname":"x"}])", R"([{"id":"1"}])", R"([1])",
                                    R"([{"id":0}])", R"([{"id":1.5}])", "not json"}) {
    const std::string file = dir.write("foreign.json", foreign);
    PublicationLedger ledger(file);
    // The message has to name the file, so that its owner can find it. After the refused add the
    // content must be the same byte for byte, with no renamed copy beside it.
    EXPECT_NE(ledger.problem().find(file), std::string::npos) << foreign;
    Publication p;
    EXPECT_FALSE(ledger.add(p)) << foreign;
    EXPECT_EQ(dir.read("foreign.json"), foreign);
    EXPECT_FALSE(dir.exists("foreign.json.bad"));
  }
}

TEST_F(PracticeServerTest, AForeignLedgerFileStopsTheServerFromStartingAndStaysAsItWas) {
  server->stop();
  // The server from SetUp is gone before the file is put in its place, so it cannot hold or write
  // the ledger. The new one is built by hand because start() asserts success, and here the start
  // has to fail.
  server.reset();
  const std::string foreign = R"({"my":"own file"})";
  run.write("practice/published.json", foreign);
  PracticeServer refused(dataDir());
  EXPECT_FALSE(refused.start());
  EXPECT_NE(refused.problem().find("published.json"), std::string::npos);
  EXPECT_EQ(run.read("practice/published.json"), foreign);
}

// ---- faults ------------------------------------------------------------------------------------------

class PracticeFaultsServerTest : public PracticeServerTest {
 protected:
  // Replaces the whole set of faults and keeps the other options. Faults from an earlier call do
  // not carry over, so "seed=1" alone switches off a logout fault set before.
  void withFaults(const std::string& list) {
    std::string error;
    const auto faults = parsePracticeFaults(list, error);
    ASSERT_TRUE(faults) << error;
    auto options = server->options();
    options.faults = *faults;
    server->setOptions(options);
  }
  // Uploads a video and a cover and publishes them; gives the publish request's answer.
  httplib::Result publishOne(Browser& browser, const std::string& title) {
    const std::string video = browser.upload("video", title + ".mp4", randomBytes(5000, 3));
    const std::string cover = browser.upload("cover", title + ".jpg", "jpg");
    // Channel 15 goes without a sub-category. If one of the uploads was refused its id is empty,
    // and the publish request then fails in turn, so callers see the trouble in the status.
    return browser.postJson("/practice/api/publish", publishBody(video, cover, title, 15, 0));
  }
  static bool isAddVideoPage(const httplib::Result& page) {
    return page && page->status == 200 && page->body.find("拖拽视频") != std::string::npos;
  }
  static bool isVerificationPage(const httplib::Result& page) {
    // Looks for the texts a verification page must have and also for the absence of the drop area
    // and the title field. A page that shows the puzzle over the normal form would not pass.
    return page && page->status == 200 && page->body.find("<title>安全验证</title>") != std::string::npos &&
           page->body.find("<h1>安全验证</h1>") != std::string::npos &&
           page->body.find("请拖动滑块完成拼图验证") != std::string::npos &&
           page->body.find("slider") != std::string::npos &&
           page->body.find("拖拽视频") == std::string::npos &&
           page->body.find("titleErrorInput") == std::string::npos;
  }
};

TEST_F(PracticeFaultsServerTest, Http500AnswersPlatformPagesWithABusyPageOfItsOwn) {
  Browser browser(server->port());
  browser.logIn("阿强");
  withFaults("http500=1");
  for (const char* path : {PracticeServer::kAddVideoPath, PracticeServer::kFirstPagePath}) {
    SCOPED_TRACE(path);
    const auto page = browser.get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 500);
    EXPECT_NE(page->body.find("服务器繁忙，请稍后再试"), std::string::npos);
    // None of the elements that tell the other pages apart may appear, or the busy page could be
    // taken for a login form or an add-video page.
    for (const char* element : {"拖拽视频", "titleErrorInput", "publish-button", "select-list", "user-name",
                                "video-input", "login-form"})
      EXPECT_EQ(page->body.find(element), std::string::npos) << element;
  }
  // The platform's other requests are not touched.
  EXPECT_EQ(browser.get("/practice/api/account")->status, 200);
  EXPECT_EQ(browser.get("/practice/static/addvideo.js")->status, 200);

  withFaults("http500=0");
  EXPECT_TRUE(isAddVideoPage(browser.get(PracticeServer::kAddVideoPath)));
}

TEST_F(PracticeFaultsServerTest, RatesAreDrawnFromTheSeedSoARoundRepeats) {
  Browser browser(server->port());
  browser.logIn("阿强");
  auto loads = [&](const std::string& list) {
    // Setting the options again with a seed starts the draws anew, so the second round with seed 7
    // repeats the first one instead of continuing it. At a rate of 0.5 the 40 loads have to
    // contain both outcomes.
    withFaults(list);
    std::string statuses;
    for (int i = 0; i < 40; ++i)
      statuses += browser.get(PracticeServer::kFirstPagePath)->status == 500 ? 'x' : '.';
    return statuses;
  };
  const std::string first = loads("http500=0.5,seed=7");
  EXPECT_NE(first.find('x'), std::string::npos);
  EXPECT_NE(first.find('.'), std::string::npos);
  EXPECT_EQ(loads("http500=0.5,seed=7"), first);
  EXPECT_NE(loads("http500=0.5,seed=8"), first);
}

TEST_F(PracticeFaultsServerTest, LogoutEndsTheLoginAfterEveryNthPublicationAndTheLoginFormWaitsForAPerson) {
  auto options = server->options();
  // Auto-login is on here on purpose: the form would otherwise send itself, and the missing
  // ".submit()" below shows that a login ended by the fault is not replaced automatically.
  options.autoLogin = true;
  server->setOptions(options);
  withFaults("logout=2");
  Browser browser(server->port());
  browser.logIn("阿强");
  ASSERT_EQ(publishOne(browser, "一")->status, 200);
  EXPECT_TRUE(isAddVideoPage(browser.get(PracticeServer::kAddVideoPath)));
  // The second publication still succeeds and is in the ledger. The login ends after it, not
  // instead of it.
  ASSERT_EQ(publishOne(browser, "二")->status, 200);

  // The login is gone: the next platform page is the login form, which does not log in by itself.
  for (const char* path : {PracticeServer::kFirstPagePath, PracticeServer::kAddVideoPath}) {
    const auto page = browser.get(path);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("login-form"), std::string::npos) << path;
    EXPECT_EQ(page->body.find(".submit()"), std::string::npos) << path;
    EXPECT_EQ(page->body.find("拖拽视频"), std::string::npos) << path;
  }
  EXPECT_EQ(browser.get("/practice/api/account")->status, 401);
  EXPECT_EQ(server->publications().size(), 2u);

  // A person logs in again; the count goes on from there.
  browser.logIn("阿强");
  EXPECT_TRUE(isAddVideoPage(browser.get(PracticeServer::kAddVideoPath)));
  // The count is not reset by the new login: this is number three, which keeps the login, and
  // number four ends it again.
  ASSERT_EQ(publishOne(browser, "三")->status, 200);
  EXPECT_EQ(browser.get("/practice/api/account")->status, 200);
  ASSERT_EQ(publishOne(browser, "四")->status, 200);
  EXPECT_EQ(browser.get("/practice/api/account")->status, 401);

  // Other browsers keep their logins; without the fault nothing is lost.
  Browser other(server->port());
  other.logIn("阿美");
  withFaults("seed=1");
  // Three in a row are more than the earlier interval of 2, so a logout fault that was still
  // active would have ended this login.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(publishOne(other, "五" + std::to_string(i))->status, 200);
  EXPECT_EQ(other.get("/practice/api/account")->status, 200);
}

TEST_F(PracticeFaultsServerTest, VerifyShowsThePuzzleAtEveryNthAddVideoLoadUntilItIsSolved) {
  withFaults("verify=3");
  Browser browser(server->port()), other(server->port());
  browser.logIn("阿强");
  other.logIn("阿美");
  EXPECT_TRUE(isAddVideoPage(browser.get(PracticeServer::kAddVideoPath)));
  EXPECT_TRUE(isAddVideoPage(browser.get(PracticeServer::kAddVideoPath)));
  // The third load is due. Later loads give the same page however many there are, because a due
  // verification waits for its solution and not for a count.
  EXPECT_TRUE(isVerificationPage(browser.get(PracticeServer::kAddVideoPath)));
  // It stays until solved, at the add-video address only and for that account only.
  EXPECT_TRUE(isVerificationPage(browser.get(PracticeServer::kAddVideoPath)));
  EXPECT_TRUE(isVerificationPage(browser.get(PracticeServer::kAddVideoPath)));
  EXPECT_NE(browser.get(PracticeServer::kFirstPagePath)->body.find("已发布的视频"), std::string::npos);
  // The first load for this account, although the other one has made five. Loads are counted for
  // each account by itself.
  EXPECT_TRUE(isAddVideoPage(other.get(PracticeServer::kAddVideoPath)));

  EXPECT_EQ(browser.postJson("/practice/verify", Json::object())->status, 200);
  // Three loads pass and the fourth asks again. The load right after a solution is let through
  // outside the count, and then the third counted one is due.
  EXPECT_TRUE(isAddVideoPage(browser.get(PracticeServer::kAddVideoPath)));
  EXPECT_TRUE(isAddVideoPage(browser.get(PracticeServer::kAddVideoPath)));
  EXPECT_TRUE(isAddVideoPage(browser.get(PracticeServer::kAddVideoPath)));
  EXPECT_TRUE(isVerificationPage(browser.get(PracticeServer::kAddVideoPath)));

  // With verify=1 each load after a solved puzzle shows the form once.
  withFaults("verify=1");
  // A new nickname has no loads counted yet. With an interval of 1 its very first load is due, and
  // the load let through after the solution is what keeps the page reachable at all.
  Browser third(server->port());
  third.logIn("阿华");
  EXPECT_TRUE(isVerificationPage(third.get(PracticeServer::kAddVideoPath)));
  third.postJson("/practice/verify", Json::object());
  EXPECT_TRUE(isAddVideoPage(third.get(PracticeServer::kAddVideoPath)));
  EXPECT_TRUE(isVerificationPage(third.get(PracticeServer::kAddVideoPath)));
  // A browser without a login cannot solve anything.
  EXPECT_EQ(Browser(server->port()).postJson("/practice/verify", Json::object())->status, 401);
}

TEST_F(PracticeFaultsServerTest, StallStopsTheUploadAtItsPercentForGood) {
  Browser browser(server->port());
  browser.logIn("阿强");
  withFaults("stall=1,stall-percent=30");
  const std::string bytes = randomBytes(100000, 5);
  // Opened and sent by hand, since Browser::upload gives the id away when the PUT fails, and the
  // stalled upload is asked for its status below.
  const std::string id = browser.openUpload("video", "v.mp4", bytes.size());
  const auto put = browser.put("/practice/api/uploads/" + id, bytes);
  EXPECT_TRUE(!put || put->status != 200);
  std::this_thread::sleep_for(600ms);  // twice the processing time: nothing moves meanwhile
  const Json status = browser.uploadStatus(id);
  // The state stays "uploading", not "failed" as with failUpload, and the percent is exactly the
  // one set. An uploader that watches the progress sees neither an error nor an end.
  EXPECT_EQ(status["state"], "uploading");
  EXPECT_EQ(status["percent"], 30);
  const std::string cover = browser.upload("cover", "v.jpg", "jpg");  // covers are not stalled
  EXPECT_EQ(browser.uploadStatus(cover)["state"], "done");
  // The cover is ready, so the 400 comes from the video that has not been processed.
  EXPECT_EQ(browser.postJson("/practice/api/publish", publishBody(id, cover, "t", 15, 0))->status, 400);

  withFaults("stall=0");
  EXPECT_EQ(publishOne(browser, "t")->status, 200);
}

TEST_F(PracticeFaultsServerTest, QueryAndQuotaChangeThePublicationsAnswerAndLimit) {
  Browser browser(server->port());
  browser.logIn("阿强");
  auto result = publishOne(browser, "一");
  ASSERT_EQ(result->status, 200);
  EXPECT_EQ(Json::parse(result->body)["next"], PracticeServer::kFirstPagePath);

  withFaults("query=1,quota=2");
  // The publication made before the faults were set counts too: a quota of 2 less that one leaves
  // 1.
  EXPECT_NE(browser.get(PracticeServer::kAddVideoPath)->body.find("<strong>1</strong>"), std::string::npos);
  // Uploaded while one publication is still left. After the next one no upload can be opened, and
  // the check at the end needs a finished pair.
  const std::string spareVideo = browser.upload("video", "spare.mp4", "x");
  const std::string spareCover = browser.upload("cover", "spare.jpg", "y");
  ASSERT_FALSE(spareVideo.empty());
  result = publishOne(browser, "二");
  ASSERT_EQ(result->status, 200);
  const Json answer = Json::parse(result->body);
  // The id in the query has to be the one in the same answer, so both are read from it instead of
  // assuming a number.
  EXPECT_EQ(answer["next"], std::string(PracticeServer::kFirstPagePath) +
                                "?from=publish&id=" + std::to_string(answer["id"].get<int>()));
  const auto firstPage = browser.get(answer["next"].get<std::string>());
  EXPECT_EQ(firstPage->status, 200);
  EXPECT_NE(firstPage->body.find("今日还可发布 0 条视频"), std::string::npos);
  EXPECT_EQ(browser.openUpload("video", "c.mp4", 5), "");
  // A video uploaded before the quota ran out is refused at the publish button.
  EXPECT_EQ(
      browser.postJson("/practice/api/publish", publishBody(spareVideo, spareCover, "三", 15, 0))->status,
      403);
  EXPECT_EQ(server->publications().size(), 2u);
}

// The slow and spinner faults wait in the platform's clock.
TEST(PracticeFaultsClock, SlowPagesAndTheLongSpinnerTakeTheirTimeInTheServersClock) {
  testing::TempDir run;
  VirtualClock clock(std::chrono::system_clock::from_time_t(1700000000));
  PracticeOptions options;
  options.uploadBytesPerSecond = 0;
  options.processingTime = 3s;
  std::string error;
  options.faults = *parsePracticeFaults("slow=1,slow-seconds=20,spinner=1,spinner-seconds=90", error);
  PracticeServer server(files::joinPath(run.path(), "practice"), options, clock);
  ASSERT_TRUE(server.start());
  Browser browser(server.port());

  // Measures a request in virtual time. The waits of 20 s and more therefore cost the test hardly
  // any real time.
  auto took = [&](const std::function<void()>& request) {
    const auto before = clock.now();
    request();
    return clock.now() - before;
  };
  EXPECT_GE(took([&] { browser.get(PracticeServer::kAddVideoPath); }), 20s);  // the login form
  EXPECT_GE(took([&] { browser.logIn("阿强"); }), 20s);
  EXPECT_GE(took([&] {
              EXPECT_NE(browser.get(PracticeServer::kAddVideoPath)->body.find("拖拽视频"), std::string::npos);
            }),
            20s);
  EXPECT_GE(took([&] { browser.get(PracticeServer::kFirstPagePath); }), 20s);
  // The API is not slowed down, only the pages and the login are. Status polls during an upload
  // would otherwise take 20 s each.
  EXPECT_LT(took([&] { browser.get("/practice/api/account"); }), 1s);

  const std::string id = browser.openUpload("video", "v.mp4", 1000);
  ASSERT_EQ(browser.put("/practice/api/uploads/" + id, randomBytes(1000, 6))->status, 200);
  const Json atEnd = browser.uploadStatus(id);
  EXPECT_EQ(atEnd["state"], "processing");
  // All bytes are in and the percent stands at 100, yet the state is still "processing". That is
  // the long spinner: full progress without an end.
  EXPECT_EQ(atEnd["percent"], 100);
  // After 60 s the usual 3 s of processing are long over, so the spinner's 90 s must be what
  // counts. Another 31 s make 91, just past the end.
  clock.advance(60s);
  EXPECT_EQ(browser.uploadStatus(id)["state"], "processing");
  clock.advance(31s);
  EXPECT_EQ(browser.uploadStatus(id)["state"], "done");

  options.faults = PracticeFaults();
  server.setOptions(options);
  EXPECT_LT(took([&] { browser.get(PracticeServer::kAddVideoPath); }), 1s);
  // A new upload, opened after the faults were cleared, is done after the plain processing time of
  // 3 s.
  const std::string next = browser.openUpload("video", "w.mp4", 1000);
  browser.put("/practice/api/uploads/" + next, randomBytes(1000, 7));
  clock.advance(3s);
  EXPECT_EQ(browser.uploadStatus(next)["state"], "done");
}

}  // namespace
}  // namespace vidrella::practice
