#include "grid/grid_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "common/bounded_answer.h"
#include "eventually.h"
#include "grid/grid_browser_host.h"
#include "local_grid.h"
#include "local_http_server.h"
#include "temp_dir.h"

namespace vidrella::grid {
namespace {

using namespace std::chrono_literals;
using vidrella::testing::eventually;
using vidrella::testing::LocalGrid;
using Clock = std::chrono::steady_clock;

// The capabilities the program asks for: the node's stereotype supplies the browser binary.
nlohmann::json chromeCapabilities() {
  return {{"browserName", "chrome"}, {"goog:chromeOptions", {{"args", {"--headless=new", "--disable-gpu"}}}}};
}

GridAddress parsed(const std::string& text) {
  std::string error;
  auto address = GridAddress::parse(text, error);
  EXPECT_TRUE(address.has_value()) << error;
  return address.value_or(GridAddress{});
}

std::string statusText(const GridAddress& address) {
  httplib::Client client(address.origin());
  auto result = client.Get("/status");
  return result ? result->body : std::string();
}

// A loopback port nothing listens on (it was bound a moment ago, then closed).
int closedLoopbackPort() {
  const int socketId = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(socketId, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(getsockname(socketId, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(socketId);
  return ntohs(address.sin_port);
}

class GridFixture : public ::testing::Test {
 protected:
  static void startGrid(std::unique_ptr<LocalGrid>& grid, LocalGrid::Options options) {
    if (!LocalGrid::missingPrerequisite().empty() || grid) return;
    grid = std::make_unique<LocalGrid>(options);
  }

  static void requireGrid(const std::unique_ptr<LocalGrid>& grid) {
    if (const auto missing = LocalGrid::missingPrerequisite(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(grid && grid->started()) << (grid ? grid->failure() : "no Grid");
  }

  // Takes sessions until the Grid has no free slot; gives their ids. On a busy machine a browser can take
  // longer to start than a Grid's short queue timeout, which then ends the request: such a take is tried
  // again, a few times, once the Grid shows a free slot.
  static std::vector<std::string> takeEverySlot(GridClient& client, int slots) {
    std::vector<std::string> ids;
    for (int i = 0; i < slots; ++i) {
      GridFailure failure = GridFailure::None;
      std::string error;
      auto session = client.newSession(chromeCapabilities(), 2min, {}, failure, error);
      for (int retry = 0; !session && failure == GridFailure::NoFreeBrowser && retry < 4; ++retry) {
        std::string slotsError;
        if (!eventually([&] { return client.freeSlots(slotsError).value_or(0) > 0; }, 2min, 500ms)) break;
        session = client.newSession(chromeCapabilities(), 2min, {}, failure, error);
      }
      EXPECT_TRUE(session.has_value()) << error;
      if (session) ids.push_back(session->id);
    }
    return ids;
  }

  static void giveBack(GridClient& client, const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
      std::string error;
      EXPECT_TRUE(client.deleteSession(id, error)) << error;
    }
  }
};

// One Grid of two nodes with two sessions each for the sessions, slots and uploads.
class GridClientTest : public GridFixture {
 protected:
  static void SetUpTestSuite() {
    // Its nodes have no display, as many a server: a browser that asks for a window cannot start there.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    startGrid(grid_, {2, 2, 0});
  }
  static void TearDownTestSuite() { grid_.reset(); }
  void SetUp() override { requireGrid(grid_); }

  static inline std::unique_ptr<LocalGrid> grid_;
};

TEST_F(GridClientTest, ASessionIsGrantedOnTheGridsAddressAndDeletingItFreesItsSlot) {
  const GridAddress address = parsed(grid_->address());
  GridClient client(address);
  std::string error;
  ASSERT_EQ(client.freeSlots(error), 4) << error;

  GridFailure failure = GridFailure::Refused;
  const auto session = client.newSession(chromeCapabilities(), 2min, {}, failure, error);
  ASSERT_TRUE(session.has_value()) << error;
  EXPECT_EQ(failure, GridFailure::None);
  // The Grid names its own address in se:cdp (not necessarily one we reach); the client puts the path
  // on the operator's address.
  EXPECT_EQ(session->cdpUrl,
            "ws://127.0.0.1:" + std::to_string(address.port) + "/session/" + session->id + "/se/cdp");
  EXPECT_NE(statusText(address).find(session->id), std::string::npos);
  EXPECT_EQ(client.freeSlots(error), 3) << error;

  EXPECT_TRUE(client.deleteSession(session->id, error)) << error;
  EXPECT_TRUE(eventually([&] { return client.freeSlots(error) == 4; })) << error;
  EXPECT_EQ(statusText(address).find(session->id), std::string::npos);
  EXPECT_TRUE(client.deleteSession(session->id, error)) << "a second delete: " << error;
}

TEST_F(GridClientTest, TheLegacyPrefixStillGivesAReachableSession) {
  const GridAddress address = parsed(grid_->address() + "/wd/hub");
  GridClient client(address);
  std::string error;
  GridFailure failure;
  const auto session = client.newSession(chromeCapabilities(), 2min, {}, failure, error);
  ASSERT_TRUE(session.has_value()) << error;
  // The Grid serves its WebSockets at the root only.
  EXPECT_EQ(session->cdpUrl.find("/wd/hub"), std::string::npos) << session->cdpUrl;
  EXPECT_TRUE(client.deleteSession(session->id, error)) << error;
}

TEST_F(GridClientTest, AnUploadedFileWithAChineseNameArrivesWhole) {
  GridClient client(parsed(grid_->address()));
  std::string error;
  GridFailure failure;
  const auto session = client.newSession(chromeCapabilities(), 2min, {}, failure, error);
  ASSERT_TRUE(session.has_value()) << error;

  vidrella::testing::TempDir dir;
  std::string content(5 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(11);
  for (char& byte : content) byte = static_cast<char>(random() & 0xff);
  const std::string local = dir.write("短视频 第1集.mp4", content);

  const auto remote = client.uploadFile(session->id, local, {}, error);
  ASSERT_TRUE(remote.has_value()) << error;
  EXPECT_NE(*remote, local);
  EXPECT_NE(remote->find("短视频 第1集.mp4"), std::string::npos) << *remote;
  std::ifstream arrived(*remote, std::ios::binary);  // the node runs on this machine
  const std::string received((std::istreambuf_iterator<char>(arrived)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(received == content) << "received " << received.size() << " bytes of " << content.size();

  EXPECT_FALSE(client.uploadFile(session->id, dir.file("missing.mp4"), {}, error).has_value());
  EXPECT_FALSE(client.uploadFile("no-such-session", local, {}, error).has_value());
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(client.deleteSession(session->id, error)) << error;
}

TEST_F(GridClientTest, ARequestTheGridFindsInvalidIsRefusedWithItsReason) {
  GridClient client(parsed(grid_->address()));
  std::string error;
  GridFailure failure = GridFailure::None;
  EXPECT_FALSE(
      client.newSession({{"browserName", "chrome"}, {"notACapability", true}}, 1min, {}, failure, error)
          .has_value());
  EXPECT_EQ(failure, GridFailure::Refused) << error;
  EXPECT_NE(error.find("notACapability"), std::string::npos) << error;
}

// A node whose browser exits at its start: the operator reads the node's own words and what to check.
TEST_F(GridClientTest, ABrowserTheNodeCouldNotStartIsReportedWithTheNodesWords) {
  GridBrowsers browsers(parsed(grid_->address()), 2min);
  std::string error;
  EXPECT_EQ(browsers.start({"--window-size=800,600"}, {}, error), nullptr);
  EXPECT_EQ(error.rfind("网格节点未能启动浏览器：", 0), 0u) << error;
  EXPECT_NE(error.find("Chrome instance exited"), std::string::npos) << error;
  EXPECT_NE(error.find("（请检查节点上的 Chrome 与 chromedriver 版本和显示设置）"), std::string::npos)
      << error;
  EXPECT_EQ(error.find("Host info"), std::string::npos) << error;
  EXPECT_TRUE(eventually([&] { return browsers.freeSlots() == 4; })) << "the failed start holds no slot";
}

// Last in its suite: it takes every slot of the Grid for a while.
TEST_F(GridClientTest, ASessionGrantedAfterTheClientGaveUpIsEnded) {
  GridClient client(parsed(grid_->address()));
  auto taken = takeEverySlot(client, 4);
  ASSERT_EQ(taken.size(), 4u);
  std::string error;
  GridFailure failure = GridFailure::None;
  EXPECT_FALSE(client.newSession(chromeCapabilities(), 1s, {}, failure, error).has_value());
  ASSERT_EQ(failure, GridFailure::NoFreeBrowser) << error;

  // The request stays in the Grid's queue and takes the slot given back; the client ends that session.
  giveBack(client, {taken.back()});
  taken.pop_back();
  EXPECT_TRUE(eventually([&] { return client.freeSlots(error) == 1; }, 2min, 500ms)) << error;
  giveBack(client, taken);
  EXPECT_TRUE(eventually([&] { return client.freeSlots(error) == 4; }, 2min, 500ms)) << error;
}

TEST(GridClientUnreachableTest, NoGridAtTheAddressIsUnreachable) {
  const int port = closedLoopbackPort();
  GridClient client(parsed("http://127.0.0.1:" + std::to_string(port)));
  std::string error;
  GridFailure failure = GridFailure::None;
  EXPECT_FALSE(client.newSession(chromeCapabilities(), 1min, {}, failure, error).has_value());
  EXPECT_EQ(failure, GridFailure::Unreachable);
  EXPECT_NE(error.find(std::to_string(port)), std::string::npos) << error;
  EXPECT_FALSE(client.freeSlots(error).has_value());
}

// A Grid of one session per node whose queue gives up on a request after a few seconds: every slot is
// soon taken, and a request left waiting ends on its own.
class FullGridTest : public GridFixture {
 protected:
  static constexpr int kQueueTimeoutSeconds = 10;
  static void SetUpTestSuite() { startGrid(grid_, {1, 1, kQueueTimeoutSeconds}); }
  static void TearDownTestSuite() { grid_.reset(); }
  void SetUp() override { requireGrid(grid_); }

  static inline std::unique_ptr<LocalGrid> grid_;
};

TEST_F(FullGridTest, WithEverySlotTakenARequestEndsAsNoFreeBrowserOrStopped) {
  GridClient client(parsed(grid_->address()));
  const auto taken = takeEverySlot(client, 2);
  ASSERT_EQ(taken.size(), 2u);
  std::string error;
  EXPECT_EQ(client.freeSlots(error), 0) << error;

  {
    SCOPED_TRACE("our own bound, shorter than the Grid's");
    GridFailure failure = GridFailure::None;
    const auto start = Clock::now();
    EXPECT_FALSE(client.newSession(chromeCapabilities(), 1500ms, {}, failure, error).has_value());
    EXPECT_EQ(failure, GridFailure::NoFreeBrowser) << error;
    EXPECT_GE(Clock::now() - start, 1500ms);
    EXPECT_LT(Clock::now() - start, 1min);
  }
  {
    SCOPED_TRACE("the Grid's own session request timeout");
    GridFailure failure = GridFailure::None;
    const auto start = Clock::now();
    EXPECT_FALSE(client.newSession(chromeCapabilities(), 5min, {}, failure, error).has_value());
    EXPECT_EQ(failure, GridFailure::NoFreeBrowser) << error;
    EXPECT_LT(Clock::now() - start, 3min);
  }
  {
    SCOPED_TRACE("a stop while waiting");
    std::stop_source stop;
    GridFailure failure = GridFailure::None;
    std::string stopError;
    std::promise<Clock::time_point> ended;
    std::thread waiting([&] {
      client.newSession(chromeCapabilities(), 5min, stop.get_token(), failure, stopError);
      ended.set_value(Clock::now());
    });
    std::this_thread::sleep_for(500ms);
    const auto stopped = Clock::now();
    stop.request_stop();
    const auto end = ended.get_future().get();
    waiting.join();
    EXPECT_EQ(failure, GridFailure::Stopped) << stopError;
    // Stopped rather than NoFreeBrowser: the stop cut the wait before the Grid's timeout ended it.
    EXPECT_LT(end - stopped, 1min);
  }
  giveBack(client, taken);
}

// A Grid whose new-session and status answers go on past what the client reads: each request fails
// with a reason that says so, and the session granted in the answer that was not read is found by its
// marker and ended once the Grid's status can be read again.
TEST(GridClientAnswerBound, AnswersBeyondTheBoundFailAndTheirSessionIsEnded) {
  testing::LocalHttpServer fake;
  std::mutex mutex;
  std::string marker;
  bool bigStatus = true;
  std::vector<std::string> deleted;
  // Valid JSON that grants a session, padded beyond the bound and sent in pieces.
  const auto oversized = [](httplib::Response& res) {
    const std::string head = R"({"value":{"ready":true,"nodes":[],"sessionId":"abc123",)"
                             R"("capabilities":{"se:cdp":"ws://127.0.0.1:1/session/abc123/se/cdp"},"pad":")";
    const std::size_t total = kMostGridAnswerBytes + (std::size_t{1} << 20);
    res.set_content_provider(
        total, "application/json", [head](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          std::string piece =
              offset == 0 ? head : std::string(std::min<std::size_t>(64 * 1024, total - offset), 'x');
          if (offset + piece.size() >= total) piece.replace(piece.size() - 3, 3, "\"}}");
          return sink.write(piece.data(), piece.size());
        });
  };
  fake.server().Post("/session", [&](const httplib::Request& req, httplib::Response& res) {
    const auto request = nlohmann::json::parse(req.body, nullptr, false);
    {
      std::lock_guard lock(mutex);
      marker = request["capabilities"]["alwaysMatch"].value("vidrella:request", "");
    }
    oversized(res);
  });
  fake.server().Get("/status", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    if (bigStatus) return oversized(res);
    const nlohmann::json session = {{"sessionId", "abc123"},
                                    {"capabilities", {{"vidrella:request", marker}}}};
    const nlohmann::json node = {{"availability", "UP"}, {"slots", {{{"session", session}}}}};
    res.set_content(nlohmann::json({{"value", {{"ready", true}, {"nodes", {node}}}}}).dump(),
                    "application/json");
  });
  fake.server().Delete(R"(/session/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    deleted.push_back(req.matches[1]);
    res.set_content(R"({"value":null})", "application/json");
  });
  ASSERT_GT(fake.start(), 0);
  GridClient client(parsed(fake.url("")));
  const std::string tooLarge = answerTooLargeText(kMostGridAnswerBytes);

  std::string error;
  EXPECT_FALSE(client.freeSlots(error).has_value());
  EXPECT_NE(error.find(tooLarge), std::string::npos) << error;
  GridFailure failure = GridFailure::None;
  error.clear();
  EXPECT_FALSE(client.newSession(chromeCapabilities(), 1min, {}, failure, error).has_value());
  EXPECT_EQ(failure, GridFailure::Refused);
  EXPECT_NE(error.find(tooLarge), std::string::npos) << error;

  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(marker.empty());
    bigStatus = false;
  }
  client.freeSlots(error);
  std::lock_guard lock(mutex);
  EXPECT_EQ(deleted, std::vector<std::string>{"abc123"});
}

}  // namespace
}  // namespace vidrella::grid
