// The HTTP client against real servers on loopback.

#include "net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/bounded_answer.h"
#include "common/text.h"
#include "local_http_server.h"

namespace vidrella::net {
namespace {

using ::testing::HasSubstr;
using vidrella::testing::closedLoopbackPort;
using vidrella::testing::LocalHttpServer;

// What the server saw of the last request.
struct SeenRequest {
  std::string method;
  std::string target;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names as spelled on the wire

  // Compares names without regard to case and gives the values in the order received. An empty
  // list means that the header was not sent; equality with a list of one also proves that it was
  // not sent twice.
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : headers)
      if (text::equalsNoCase(key, name)) found.push_back(value);
    return found;
  }
  // Unlike values(), this compares the exact spelling, to tell whether the client rewrote a name.
  bool hasSpelling(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return true;
    return false;
  }
};

// Runs a client against a local server whose handlers work on other threads. The handlers note
// each request in seen_, and mutex_ guards that and release_. A test sends a request and then
// reads the note through seen().
class HttpClientTest : public ::testing::Test {
 protected:
  // All routes are registered before the server starts, so no request can meet a half-filled
  // table.
  void SetUp() override {
    auto& svr = server_.server();
    // A client that keeps its connection open (WinHTTP pools them) holds the server's stop no longer.
    svr.set_keep_alive_timeout(1);
    // Runs before a route is chosen, so that requests without a route are noted too, which the
    // TRACE case relies on. Unhandled lets the normal routing go on.
    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      // Replaces the whole note, so nothing of an earlier request shines through; after a redirect
      // it describes the last request.
      seen_ = SeenRequest{req.method, req.target, req.body, {}};
      for (const auto& [key, value] : req.headers) seen_.headers.emplace_back(key, value);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        seen_.body = req.body;  // the body is read after the pre-routing handler ran
      }
      res.set_content("ok", "text/plain");
    };
    svr.Get("/echo", echo);
    svr.Post("/echo", echo);
    svr.Put("/echo", echo);
    svr.Delete("/echo", echo);
    svr.Options("/echo", echo);
    svr.Get("/", echo);
    svr.Get("/set-a", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "a=1; Path=/; HttpOnly");
      res.set_content("set", "text/plain");
    });
    svr.Get("/delete-b", [](const httplib::Request&, httplib::Response& res) {
      // The value "deleted" is what makes the client drop the cookie from the merged text.
      res.set_header("Set-Cookie", "b=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT");
      res.set_header("Set-Cookie", "c=3");
      res.set_content("deleted", "text/plain");
    });
    // Sends both header names in lower case: the client must ignore the cookie but take the
    // location.
    svr.Get("/lower-case", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("set-cookie", "x=9");
      res.set_header("location", "http://elsewhere.example/");
      res.set_content("lower", "text/plain");
    });
    svr.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/target");
      res.set_content("moved body", "text/plain");
    });
    svr.Get("/target", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("arrived", "text/plain");
    });
    svr.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    svr.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      // Waiting gives the mutex back, so other requests can still be noted. The limit of three
      // minutes keeps the thread from waiting for ever if no release comes.
      released_.wait_for(lock, std::chrono::minutes(3), [this] { return release_; });
      res.set_content("late", "text/plain");
    });
    svr.Get("/cut-short", [](const httplib::Request&, httplib::Response& res) {
      // The length of 100 is announced in the headers, so the client can tell that the 10 bytes it
      // gets are not the whole body.
      res.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("0123456789", 10);
        return false;  // the connection is closed after 10 of 100 bytes
      });
    });
    svr.Get(R"(/page/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      // at() throws for an unknown name, so a page must be put into pages_ before it is requested.
      res.set_content(pages_.at(req.matches[1].str()), "text/html");
    });
    ASSERT_GT(server_.start(), 0);
  }

  // Frees a handler still waiting in /hang before stopping the server; in the other order the stop
  // could be held up until that wait runs out.
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
  }

  // Gives a copy made under the lock, so a test can look at it while later requests overwrite the
  // original.
  SeenRequest seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  HttpClient client_;
  LocalHttpServer server_;
  // Not guarded by the mutex: fill it before the first request for a page.
  std::map<std::string, std::string> pages_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  SeenRequest seen_;
};

// The same string is the cookies sent and the place for the result, as a caller keeping a session
// would use it.
TEST_F(HttpClientTest, OneTextAsCookiesInAndOutKeepsAJar) {
  std::string jar = "a=0; b=2";
  client_.request(server_.url("/set-a"), kGet, "", jar, &jar);
  EXPECT_EQ(seen().values("Cookie"), std::vector<std::string>{"a=0; b=2"});
  // The received a=1 replaces a=0 and b stays, since the server did not mention it.
  EXPECT_EQ(jar, "a=1; b=2");

  client_.request(server_.url("/delete-b"), kGet, "", jar, &jar);
  EXPECT_EQ(seen().values("Cookie"), std::vector<std::string>{"a=1; b=2"});
  // b is gone, c is new, and received cookies stand before the ones only sent.
  EXPECT_EQ(jar, "c=3; a=1");

  // Without merging, the result is just what the server set, and the sent b=2 does not appear.
  std::string received = "untouched";
  client_.request(server_.url("/set-a"), kGet, "", "a=0; b=2", &received, "", nullptr, false, "", "", "", "",
                  "", 0, nullptr, nullptr, nullptr, /*mergeSentCookies=*/false);
  EXPECT_EQ(received, "a=1");
}

TEST_F(HttpClientTest, LowerCaseSetCookieIsIgnoredAndLowerCaseLocationTaken) {
  std::string cookies = "kept";
  std::string target;
  std::string status;
  std::string page = client_.request(server_.url("/lower-case"), kGet, "", "", &cookies, "", nullptr, false,
                                     "", "", "", "", "", 0, &target, &status);
  EXPECT_EQ(page, "lower");
  // Nothing was sent and no cookie was accepted, so the old text is replaced by an empty one and
  // not kept.
  EXPECT_EQ(cookies, "");
  // The location is handed out although the status is 200 and no redirect takes place.
  EXPECT_EQ(target, "http://elsewhere.example/");
  EXPECT_EQ(status, "200 OK");
}

TEST_F(HttpClientTest, RedirectNotFollowedGivesItsOwnResponse) {
  std::string headers, target, status;
  std::string page = client_.request(server_.url("/moved"), kGet, "", "", nullptr, "", &headers,
                                     /*noRedirect=*/true, "", "", "", "", "", 0, &target, &status);
  EXPECT_EQ(page, "moved body");
  EXPECT_EQ(status, "302 Found");
  // The target comes as the server wrote it and is not completed to a full address.
  EXPECT_EQ(target, "/target");
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 302 Found\r\n"));
  EXPECT_THAT(headers, HasSubstr("\r\nLocation: /target\r\n"));
}

TEST_F(HttpClientTest, RedirectFollowedGivesTheFinalResponse) {
  // The starting value of target shows whether the client writes to it.
  std::string headers, target = "before", status;
  std::string page = client_.request(server_.url("/moved"), kGet, "", "", nullptr, "", &headers, false, "",
                                     "", "", "", "", 0, &target, &status);
  EXPECT_EQ(page, "arrived");
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(target, "before");  // the final response names no target
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n"));
  // The headers of the 302 answer on the way must not be mixed with those of the final one.
  EXPECT_THAT(headers, ::testing::Not(HasSubstr("302")));
}

TEST_F(HttpClientTest, ErrorPageIsReturnedWithItsStatus) {
  std::string status;
  std::string page = client_.request(server_.url("/missing"), kGet, "", "", nullptr, "", nullptr, false, "",
                                     "", "", "", "", 0, nullptr, &status);
  EXPECT_EQ(page, "no such page");
  EXPECT_EQ(status, "404 Not Found");
}

TEST_F(HttpClientTest, BodyIsConvertedFromTheCharsetItsMetaTagNames) {
  const std::string chinese = "中文页面";
  const std::string gbk = text::toGbk(chinese);
  // 1100 spaces push the tag beyond the first 1024 bytes, where it is no longer looked for.
  const std::string farMeta = std::string(1100, ' ') + "<meta charset=\"utf-8\">";
  struct Case {
    std::string name;
    std::string body;
    std::string expected;
  };
  // A body is read as GBK when no usable charset is found: no tag, an unknown name, a tag too far
  // down or one broken over two lines. That is why those cases carry GBK bytes even where the text
  // says utf-8.
  const std::vector<Case> cases = {
      {"utf8", "<meta charset=\"utf-8\">" + chinese, "<meta charset=\"utf-8\">" + chinese},
      {"gbk", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">" + gbk,
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">" + chinese},
      {"gb2312", "<META CHARSET=gb2312>" + gbk, "<META CHARSET=gb2312>" + chinese},
      {"none", "<p>" + gbk, "<p>" + chinese},
      {"big5", "<meta charset='big5'>\xA4\xA4\xA4\xE5", "<meta charset='big5'>中文"},
      {"unknown", "<meta charset=\"x-no-such-charset\">" + gbk,
       "<meta charset=\"x-no-such-charset\">" + chinese},
      {"far", farMeta + gbk, farMeta + chinese},
      {"brokenline", "<meta\ncharset=utf-8>" + gbk, "<meta\ncharset=utf-8>" + chinese},
  };
  // All pages are stored before the first request, because the handler reads the map without a
  // lock.
  for (const Case& c : cases) pages_[c.name] = c.body;
  for (const Case& c : cases) {
    std::string bytes;
    std::string page = client_.request(server_.url("/page/" + c.name), kGet, "", "", nullptr, "", nullptr,
                                       false, "", "", "", "", "", 0, nullptr, nullptr, &bytes);
    EXPECT_EQ(page, c.expected) << c.name;
    // The bytes output holds the body before conversion.
    EXPECT_EQ(bytes, c.body) << c.name;
  }
}

TEST_F(HttpClientTest, DefaultHeadersFillInWhatTheCallerLeftOut) {
  // A known header in lower case replaces the default and goes out under its usual spelling; the
  // name in capitals is left as it is.
  client_.request(server_.url("/echo"), kGet, "", "", nullptr, "user-agent: Custom/1.0\r\nX-ALL-CAPS: yes");
  SeenRequest request = seen();
  // One value only: the caller's header stands in place of the default and not beside it.
  EXPECT_EQ(request.values("User-Agent"), std::vector<std::string>{"Custom/1.0"});
  EXPECT_TRUE(request.hasSpelling("User-Agent"));
  EXPECT_TRUE(request.hasSpelling("X-ALL-CAPS"));
  EXPECT_EQ(request.values("Accept"), std::vector<std::string>{"text/html, application/xhtml+xml, */*"});
  EXPECT_EQ(request.values("Accept-Encoding"), std::vector<std::string>{"identity"});
  EXPECT_EQ(request.values("Accept-Language"), std::vector<std::string>{"zh-cn"});
  EXPECT_EQ(request.values("Cache-Control"), std::vector<std::string>{"no-cache"});
  // A GET without a body gets no content type, while the POST below gets the one for forms.
  EXPECT_TRUE(request.values("Content-Type").empty());

  client_.request(server_.url("/echo"), kPost, "a=1");
  request = seen();
  EXPECT_EQ(
      request.values("User-Agent"),
      std::vector<std::string>{"Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"});
  EXPECT_EQ(request.values("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
}

TEST_F(HttpClientTest, WithoutCompletionOnlyTheCallersHeadersAreSent) {
  // With completion and name normalisation both off, the header must arrive spelled as given and
  // no default may join it.
  client_.request(server_.url("/echo"), kPost, "a=1", "", nullptr, "x-lower: 1", nullptr, false, "", "", "",
                  "", "", 0, nullptr, nullptr, nullptr, true, /*completeHeaders=*/false, "",
                  /*normaliseHeaderNames=*/false);
  SeenRequest request = seen();
  EXPECT_TRUE(request.hasSpelling("x-lower"));
  for (std::string_view name :
       {"User-Agent", "Accept", "Accept-Encoding", "Content-Type", "Cache-Control", "Expect"})
    EXPECT_TRUE(request.values(name).empty()) << name;
}

TEST_F(HttpClientTest, MethodNumbersChooseTheMethodAndOthersMeanGet) {
  // The numbers 8 and -1 name no method and fall back to GET.
  const std::vector<std::pair<int, std::string>> cases = {
      {kGet, "GET"},       {kPost, "POST"},   {kHead, "HEAD"}, {kPut, "PUT"}, {kOptions, "OPTIONS"},
      {kDelete, "DELETE"}, {kTrace, "TRACE"}, {8, "GET"},      {-1, "GET"},
  };
  for (const auto& [method, name] : cases) {
    std::string status;
    client_.request(server_.url("/echo"), method, "", "", nullptr, "", nullptr, false, "", "", "", "", "", 0,
                    nullptr, &status);
    // Taken from the note made before routing, so it holds for TRACE as well.
    EXPECT_EQ(seen().method, name) << method;
    // A HEAD answer announces a length it never sends; that is no broken body. (The server has no
    // TRACE route.)
    if (name != "TRACE") {
      EXPECT_EQ(status, "200 OK") << method;
    }
  }
}

TEST_F(HttpClientTest, BodyTextTravelsAsGbkAndBodyBytesWin) {
  client_.request(server_.url("/echo"), kPost, "标题=中文");
  EXPECT_EQ(seen().body, text::toGbk("标题=中文"));
  // The text argument is ignored as soon as body bytes are given. The length is stated because the
  // zero byte would otherwise end the string after one byte.
  client_.request(server_.url("/echo"), kPut, "ignored", "", nullptr, "", nullptr, false, "", "", "", "", "",
                  0, nullptr, nullptr, nullptr, true, true, std::string("\x01\x00\xFF", 3));
  EXPECT_EQ(seen().body, std::string("\x01\x00\xFF", 3));
}

TEST_F(HttpClientTest, HostOnlyUrlRequestsTheRoot) {
  // The address has no slash after the port; the client has to ask for "/" by itself.
  std::string page = client_.request("http://127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(page, "ok");
  EXPECT_EQ(seen().target, "/");
}

TEST_F(HttpClientTest, SilentServerFailsAfterTheTimeout) {
  // The starting values show that a request without an answer leaves cookies and headers as they
  // were.
  std::string cookies = "jar", headers = "headers", status;
  auto started = std::chrono::steady_clock::now();
  std::string page = client_.request(server_.url("/hang"), kGet, "", "a=1", &cookies, "", &headers, false, "",
                                     "", "", "", "", /*timeoutSeconds=*/1, nullptr, &status);
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status, "712 服务器未响应!");
  EXPECT_EQ(page, "");
  EXPECT_EQ(cookies, "jar");
  EXPECT_EQ(headers, "headers");
  // Slightly less than the full second, to leave room for differences between clocks.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(15));  // far below the 30 s default
}

TEST_F(HttpClientTest, BodyCutShortKeepsWhatArrived) {
  std::string headers, status, bytes;
  std::string page = client_.request(server_.url("/cut-short"), kGet, "", "", nullptr, "", &headers, false,
                                     "", "", "", "", "", 5, nullptr, &status, &bytes);
  // The headers arrived with 200 OK, but the status reports the failed read; a caller must look at
  // it before taking the page as complete.
  EXPECT_EQ(status, "713 读取数据失败!");
  EXPECT_EQ(page, "0123456789");
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n"));
}

// A route whose body comes in chunks, without a length, until `total` bytes (or the client goes).
httplib::Server::Handler chunkedBody(std::size_t total) {
  return [total](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [total](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= total) {
        sink.done();
        return true;
      }
      const std::string piece(std::min<std::size_t>(16 * 1024, total - offset), 'c');
      return sink.write(piece.data(), piece.size());
    });
  };
}

// What a client reads is bounded: an answer beyond its bound, announced or in chunks without a
// length, body or header lines, fails as a whole with a reason that says so; one at the bound arrives.
// A client left at the default bound stops a body that goes on and on.
TEST(HttpClientBound, AnAnswerBeyondTheBoundFailsAndSaysSo) {
  constexpr std::size_t kBound = 64 * 1024;
  LocalHttpServer server;
  auto& svr = server.server();
  svr.Get("/at-bound", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kBound, 'a'), "text/plain");
  });
  svr.Get("/beyond", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kBound + 1, 'b'), "text/plain");
  });
  svr.Get("/chunks", chunkedBody(4 * kBound));
  svr.Get("/long-headers", [](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 80; ++i) res.set_header("X-Filler-" + std::to_string(i), std::string(1000, 'h'));
    res.set_content("small", "text/plain");
  });
  svr.Get("/endless", chunkedBody(kMostAnswerBytes + (std::size_t{8} << 20)));
  ASSERT_GT(server.start(), 0);

  struct Case {
    std::string path;
    std::size_t bound;
    bool arrives;
  };
  const std::vector<Case> cases = {{"/at-bound", kBound, true},
                                   {"/beyond", kBound, false},
                                   {"/chunks", kBound, false},
                                   {"/long-headers", kBound, false},
                                   {"/endless", kMostAnswerBytes, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string status, bytes = "unchanged", headers = "unchanged";
    const HttpClient client = c.bound == kMostAnswerBytes ? HttpClient() : HttpClient(c.bound);
    std::string page = client.request(server.url(c.path), kGet, "", "", nullptr, "", &headers, false, "", "",
                                      "", "", "", 10, nullptr, &status, &bytes);
    if (c.arrives) {
      EXPECT_EQ(status, "200 OK");
      EXPECT_EQ(bytes.size(), kBound);
      continue;
    }
    EXPECT_EQ(status, answerTooLargeText(c.bound));
    EXPECT_TRUE(page.empty()) << page.size() << " bytes of the page handed out";
    EXPECT_TRUE(bytes == "unchanged") << bytes.size() << " bytes of the body handed out";
    EXPECT_TRUE(headers == "unchanged") << headers.size() << " bytes of headers handed out";
  }
  EXPECT_EQ(answerTooLargeText(kMostAnswerBytes), "回答超过 32 MB，已停止读取");
}

TEST(HttpClientFailures, RefusedAndMalformedRequestsGiveTheirMessages) {
  // Nobody listens on this port, so the connection is refused at once and no timeout is needed.
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {refused, "711 发送请求失败!"},
      {"not a url", "701 解析URL地址失败!"},
      {"ftp://127.0.0.1/file", "701 解析URL地址失败!"},
  };
  for (const auto& [url, message] : cases) {
    std::string status, body = "unchanged";
    std::string page = HttpClient().request(url, kGet, "", "", nullptr, "", nullptr, false, "", "", "", "",
                                            "", 0, nullptr, &status, &body);
    EXPECT_EQ(status, message) << url;
    EXPECT_EQ(page, "") << url;
    // A request that failed does not touch the output for the body.
    EXPECT_EQ(body, "unchanged") << url;
  }
}

TEST(HttpClientFailures, HeaderLinesThatAreNoHeadersAreRefused) {
  LocalHttpServer server;
  bool called = false;
  server.server().Get("/", [&](const httplib::Request&, httplib::Response&) { called = true; });
  ASSERT_GT(server.start(), 0);
  std::string status;
  // Without name normalisation nothing drops the line without a colon.
  HttpClient().request(server.url(), kGet, "", "", nullptr, "X-A: 1\r\nno colon here", nullptr, false, "", "",
                       "", "", "", 0, nullptr, &status, nullptr, true, true, "",
                       /*normaliseHeaderNames=*/false);
  EXPECT_EQ(status, "710 设置协议头失败!");
  server.stop();
  // Read only after the server has stopped, since the handler would set it on another thread.
  EXPECT_FALSE(called);
}

TEST(HttpClientFailures, LineBreaksInCookiesOrHeadersSendNothing) {
  LocalHttpServer server;
  // Atomic because the handler raises it on a server thread while the test goes on sending.
  std::atomic<int> calls = 0;
  server.server().Get("/", [&](const httplib::Request&, httplib::Response&) { ++calls; });
  ASSERT_GT(server.start(), 0);
  struct Case {
    std::string cookies;
    std::string extraHeaders;
  };
  // A carriage return, a line feed or both in the cookie text are refused, even at its very end.
  // In the extra headers the pair separates lines and is allowed, but a single one of the two or a
  // continued line is not.
  const Case cases[] = {
      {"a=1\r\nX-Injected: yes", ""},
      {"a=1\nX-Injected: yes", ""},
      {"a=1\rX-Injected: yes", ""},
      {"Cookie: a=1\r\nX-Injected: yes", ""},
      {"a=1\r\n", ""},
      {"", "X-Custom: a\nX-Injected: yes"},
      {"", "X-Custom: a\rX-Injected: yes"},
      {"", "X-Custom: a\r\n X-Injected: yes"},  // a folded line continues the value above it
      {"", "X-Custom: a\r\n\tX-Injected: yes"},
  };
  for (const Case& c : cases) {
    std::string status;
    std::string page = HttpClient().request(server.url(), kGet, "", c.cookies, nullptr, c.extraHeaders,
                                            nullptr, false, "", "", "", "", "", 0, nullptr, &status);
    EXPECT_EQ(status, "710 设置协议头失败!") << ::testing::PrintToString(c.cookies + c.extraHeaders);
    EXPECT_EQ(page, "");
  }
  server.stop();
  // The check fails before anything is sent, so the server has seen none of the nine requests.
  EXPECT_EQ(calls, 0);
}

TEST(HttpClientStop, StopAbandonsARequestTheServerNeverAnswers) {
  LocalHttpServer server;
  vidrella::testing::SilentRoute silent;
  server.server().Get("/", silent.handler());
  ASSERT_GT(server.start(), 0);

  std::stop_source stop;
  // The page starts as "unset" so that the empty text below can only come from the call having
  // returned.
  std::string status = "unchanged", body = "unchanged", page = "unset";
  // The request blocks, so it runs on a thread of its own while this one asks for the stop.
  std::thread caller([&] {
    page = HttpClient().request(server.url(), kGet, "", "", nullptr, "", nullptr, false, "", "", "", "", "",
                                0, nullptr, &status, &body, true, true, "", true, stop.get_token());
  });
  // The stop is asked for only once the request has reached the server, and the callback joins the
  // caller. After this line the strings written by that thread can be read.
  std::chrono::microseconds afterStop = silent.stopOnceArrived(stop, [&] { caller.join(); });
  server.stop();

  EXPECT_LT(afterStop, std::chrono::seconds(10));  // the silent server would hold it for good
  ::testing::Test::RecordProperty("stop_to_return_us", static_cast<int>(afterStop.count()));
  EXPECT_EQ(page, "");
  // A stop has its own status text, different from the one for a timeout.
  EXPECT_EQ(status, "请求已停止");
  EXPECT_EQ(body, "unchanged");
}

// A route that sends its headers and 10 of its 100 bytes, then keeps silent until release().
class StalledBodyRoute {
 public:
  // Lets a waiting handler go when a test ends without calling release().
  ~StalledBodyRoute() { release(); }

  httplib::Server::Handler handler() {
    return [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          100, "text/plain", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Only the call at offset 0 sends bytes; returning false ends the body short of its
            // announced length.
            if (offset > 0) return false;
            sink.write("0123456789", 10);
            std::unique_lock lock(mutex_);
            // Set after the write, so that waitStarted() does not return before the bytes were
            // handed to the connection.
            started_ = true;
            changed_.notify_all();
            // The wait gives the mutex back, which release() needs to set the flag.
            changed_.wait_for(lock, std::chrono::minutes(3), [this] { return released_; });
            return false;
          });
    };
  }
  // Waits until the first bytes of the body went out; false when they did not in time.
  bool waitStarted() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(3), [this] { return started_; });
  }
  // May be called more than once: the tests call it and the destructor does so again.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
};

TEST(HttpClientStall, BodyThatStallsFailsAfterTheTimeoutWithWhatArrived) {
  LocalHttpServer server;
  StalledBodyRoute stalled;
  server.server().Get("/", stalled.handler());
  ASSERT_GT(server.start(), 0);
  std::string headers, status, bytes;
  auto started = std::chrono::steady_clock::now();
  std::string page = HttpClient().request(server.url(), kGet, "", "", nullptr, "", &headers, false, "", "",
                                          "", "", "", /*timeoutSeconds=*/1, nullptr, &status, &bytes);
  auto elapsed = std::chrono::steady_clock::now() - started;
  // Released before the stop, so the server does not have to wait for the handler's own limit.
  stalled.release();
  server.stop();
  // A body that stalls ends like one cut short: the same status, and the bytes that did arrive are
  // kept.
  EXPECT_EQ(status, "713 读取数据失败!");
  EXPECT_EQ(page, "0123456789");
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_LT(elapsed, std::chrono::seconds(20));  // far below the 30 s default
}

TEST(HttpClientStop, StopAbandonsABodyThatStalls) {
  LocalHttpServer server;
  StalledBodyRoute stalled;
  server.server().Get("/", stalled.handler());
  ASSERT_GT(server.start(), 0);

  std::stop_source stop;
  std::string status = "unchanged", body = "unchanged", page = "unset";
  std::thread caller([&] {
    page = HttpClient().request(server.url(), kGet, "", "", nullptr, "", nullptr, false, "", "", "", "", "",
                                0, nullptr, &status, &body, true, true, "", true, stop.get_token());
  });
  // Makes the stop fall into the reading of the body and not into the connecting or the wait for
  // headers.
  bool started = stalled.waitStarted();
  auto stoppedAt = std::chrono::steady_clock::now();
  stop.request_stop();
  // Page, status and body are written by the other thread and may be read only after this join.
  caller.join();
  auto afterStop = std::chrono::steady_clock::now() - stoppedAt;
  stalled.release();
  server.stop();

  // Checked only here, because leaving the test earlier would destroy a thread not yet joined and
  // end the whole program.
  EXPECT_TRUE(started);
  EXPECT_LT(afterStop, std::chrono::seconds(10));  // the stalled body would hold it for the 30 s default
  // Unlike after a timeout, the 10 bytes that arrived are not handed out.
  EXPECT_EQ(page, "");
  EXPECT_EQ(status, "请求已停止");
  EXPECT_EQ(body, "unchanged");
}

TEST(HttpClientProxy, ProxyAndBothCredentialsAreUsedWhenGiven) {
  // A stand-in proxy on loopback that asks for its credentials the way a real one does and then
  // answers every request itself: a page arriving for a host that does not exist shows that the
  // request went through it.
  LocalHttpServer proxy;
  std::mutex mutex;
  std::vector<SeenRequest> seen;
  proxy.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    SeenRequest request{req.method, req.target, req.body, {}};
    for (const auto& [key, value] : req.headers) request.headers.emplace_back(key, value);
    seen.push_back(request);
    // The first answer asks for credentials, so a client that holds them back until asked sends
    // the request twice.
    if (request.values("Proxy-Authorization").empty()) {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      return;
    }
    res.set_content("from proxy", "text/plain");
  });
  ASSERT_GT(proxy.start(), 0);
  const std::string target = "http://vidrella-target.invalid/via?q=1";
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());

  HttpClient client;
  std::string status;
  std::string page = client.request(target, kGet, "", "", nullptr, "", nullptr, false, "su", "sp",
                                    proxyAddress, "pu", "pp", 0, nullptr, &status);
  EXPECT_EQ(page, "from proxy");
  EXPECT_EQ(status, "200 OK");
  std::vector<SeenRequest> withCredentials;
  {
    std::lock_guard lock(mutex);
    // Copied and cleared under the lock, so that the list below counts the second call alone.
    withCredentials = seen;
    seen.clear();
  }
  ASSERT_FALSE(withCredentials.empty());
  // The last request is the one that got the page; earlier ones may lack the credentials.
  const SeenRequest& answered = withCredentials.back();
  // The request names the whole address, as a proxy needs it (the default port may be spelled out).
  EXPECT_THAT(answered.target, ::testing::AnyOf(target, "http://vidrella-target.invalid:80/via?q=1"));
  // Basic authentication sends user and password joined by a colon in base64: here su:sp for the
  // target and pu:pp for the proxy below.
  EXPECT_EQ(answered.values("Authorization"), std::vector<std::string>{"Basic c3U6c3A="});
  EXPECT_EQ(answered.values("Proxy-Authorization"), std::vector<std::string>{"Basic cHU6cHA="});

  // Credentials count only when both halves are given.
  client.request(target, kGet, "", "", nullptr, "", nullptr, false, "su", "", proxyAddress, "", "pp", 0,
                 nullptr, &status);
  EXPECT_EQ(status, "407 Proxy Authentication Required");
  proxy.stop();
  // Without complete credentials the client has nothing to answer the 407 with and does not try
  // again. The server is stopped by now, so the list is read without the lock.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].values("Authorization").empty());
  EXPECT_TRUE(seen[0].values("Proxy-Authorization").empty());
}

// The practice platform of a Linux build answers a client on this system. The address comes from
// the environment, so that a test script can start the server outside this process (and outside Wine).
TEST(HttpClientLinuxServer, FetchesThePracticePlatformsHomePage) {
  const char* address = std::getenv("VIDRELLA_TEST_LINUX_SERVER");
  // Unset and empty are treated alike, and the test is skipped, not failed.
  if (!address || !*address)
    GTEST_SKIP() << "set VIDRELLA_TEST_LINUX_SERVER to HOST:PORT (or http://HOST:PORT) of a Linux "
                    "`vidrella --headless --practice=PORT` to run this test";
  std::string url = address;
  if (url.find("://") == std::string::npos) url = "http://" + url;
  if (url.find('/', url.find("://") + 3) == std::string::npos) url += "/";

  std::string headers, status, bytes;
  std::string page = HttpClient().request(url, kGet, "", "", nullptr, "", &headers, false, "", "", "", "", "",
                                          0, nullptr, &status, &bytes);
  EXPECT_EQ(status, "200 OK");
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n")) << headers;
  EXPECT_NE(text::findNoCase(headers, "\r\nContent-Type: text/html"), std::string::npos) << headers;
  // The header text includes the empty line that ends the block.
  EXPECT_TRUE(headers.ends_with("\r\n\r\n"));
  EXPECT_FALSE(bytes.empty());
  // The page names utf-8: taken as GBK its Chinese would come out garbled.
  EXPECT_THAT(page, HasSubstr("<html"));
  EXPECT_THAT(page, HasSubstr("搜狐号"));
}

// A JSON body goes out as its UTF-8 bytes (not as GBK) and the answer comes back with its status.
TEST(HttpClientJson, PostsUtf8JsonAndGivesStatusAndBody) {
  LocalHttpServer server;
  std::string body, type;
  server.server().Post("/hook", [&](const httplib::Request& req, httplib::Response& res) {
    body = req.body;
    type = req.get_header_value("Content-Type");
    res.status = 500;
    res.set_content("{\"errcode\":1,\"errmsg\":\"坏\"}", "application/json");
  });
  ASSERT_GT(server.start(), 0);
  JsonPostAnswer answer = HttpClient().postJson(server.url("/hook"), "{\"text\":\"账号已退出\"}", 10);
  server.stop();
  EXPECT_EQ(body, "{\"text\":\"账号已退出\"}");
  EXPECT_EQ(type, "application/json; charset=utf-8");
  EXPECT_EQ(answer.statusCode, 500);
  EXPECT_EQ(answer.body, "{\"errcode\":1,\"errmsg\":\"坏\"}");
  EXPECT_EQ(answer.failure, "");

  JsonPostAnswer refused =
      HttpClient().postJson("http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/hook", "{}", 5);
  EXPECT_EQ(refused.statusCode, 0);
  EXPECT_FALSE(refused.failure.empty());
}

// A post is never repeated elsewhere: followed, a 302 would turn it into a GET without the body. The
// 3xx is the answer, with the address it points to.
TEST(HttpClientJson, RedirectOfAPostIsTheAnswerAndNotFollowed) {
  LocalHttpServer server;
  std::atomic<int> followed = 0;
  server.server().Post("/hook", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", server.url("/moved?key=k1"));
  });
  server.server().Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
    ++followed;
    res.set_content("{\"errcode\":0}", "application/json");
  });
  ASSERT_GT(server.start(), 0);
  JsonPostAnswer answer = HttpClient().postJson(server.url("/hook"), "{}", 10);
  server.stop();
  EXPECT_EQ(answer.failure, "");
  EXPECT_EQ(answer.statusCode, 302);
  EXPECT_EQ(answer.redirectTarget, server.url("/moved?key=k1"));
  EXPECT_EQ(followed, 0);
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// A throw-away self-signed certificate for 127.0.0.1.
struct SelfSigned {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  SelfSigned() {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TEST(HttpClientTls, UntrustedCertificateIsRefused) {
  // Declared before the server, so the key and certificate outlive it.
  SelfSigned identity;
  LocalHttpServer server(std::make_unique<httplib::SSLServer>(identity.cert, identity.key));
  bool called = false;
  server.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    called = true;
    res.set_content("secret", "text/plain");
  });
  ASSERT_GT(server.start(), 0);
  std::string status;
  std::string page = HttpClient().request(server.url("/", "https"), kGet, "", "", nullptr, "", nullptr, false,
                                          "", "", "", "", "", 5, nullptr, &status);
  server.stop();
  // A failed handshake is reported with the same status as a refused connection.
  EXPECT_EQ(status, "711 发送请求失败!");
  EXPECT_EQ(page, "");
  // The request itself was never sent: the client broke off during the handshake.
  EXPECT_FALSE(called);
}
#endif  // CPPHTTPLIB_OPENSSL_SUPPORT

}  // namespace
}  // namespace vidrella::net
