// The operator's messages against a real webhook server on loopback, in virtual time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/base64.h"
#include "common/bounded_answer.h"
#include "common/file_util.h"
#include "common/hmac.h"
#include "eventually.h"
#include "local_http_server.h"
#include "notify/attempt_events.h"
#include "notify/notifier.h"
#include "notify/sent_times.h"
#include "notify/test_message.h"
#include "settled_time.h"
#include "temp_dir.h"
#include "virtual_clock.h"

namespace vidrella::notify {
namespace {

using nlohmann::json;
using testing::eventually;
using ::testing::HasSubstr;
using testing::LocalHttpServer;
using ::testing::Not;
using namespace std::chrono_literals;

// The tests search posted bodies and printed lines for this text, so it has to stay a string that
// no message would contain by itself.
constexpr std::string_view kSecret = "SEC-only-the-robot-knows";

// 2026-03-01 08:00:00 UTC.
const Clock::TimePoint kStart = Clock::TimePoint(std::chrono::seconds(1772352000));

// One post as the server saw it. The timestamp and sign are empty when the query has no such
// parameters, which is how expectSigned recognises an unsigned query.
struct Received {
  std::string body;
  std::string timestamp;  // the query's (钉钉)
  std::string sign;
};

// A webhook that takes every message with the answer its service gives.
class Webhook {
 public:
  // The default answer carries both zero codes because WeCom and DingTalk are judged by "errcode"
  // and Feishu by "code", so one webhook can serve all the formats.
  explicit Webhook(std::string answer = "{\"errcode\":0,\"code\":0}") {
    // The answer is captured by value because posts arrive after the constructor's parameter is
    // gone. The handler runs on the server's own threads, hence the lock.
    server_.server().Post("/hook", [this, answer](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      received_.push_back({req.body, req.get_param_value("timestamp"), req.get_param_value("sign")});
      res.set_content(answer, "application/json");
    });
    server_.start();
  }
  // The token in the query gives the tests something to search for in reports and printed lines.
  // It also means that DingTalk's timestamp and sign must join a query that already has a
  // parameter.
  std::string address() const { return server_.url("/hook") + "?access_token=TOKEN-in-query"; }
  // Returns a copy made under the lock, so a caller can walk through it while more posts arrive.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits for a minimum, not an exact number. A test that must rule out extra messages has to
  // compare the size or the content afterwards.
  bool receivedAtLeast(std::size_t count) {
    return eventually([&] { return received().size() >= count; });
  }

 private:
  LocalHttpServer server_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

// None builds a success and every other reason a failure. The nickname follows from the account,
// "101" giving "昵称101", so the tests can rebuild the expected nickname from the account alone.
run::AttemptReport attempt(std::string account, run::FailureReason reason) {
  run::AttemptReport report;
  report.cacheId = std::move(account);
  report.nickname = "昵称" + report.cacheId;
  report.outcome = reason == run::FailureReason::None
                       ? run::PublishOutcome::success()
                       : run::PublishOutcome::failure(reason, "step", "detail");
  return report;
}

// The expected text is computed from the clock and not written out, so that the tests do not
// depend on the time zone of the machine.
std::string localTime(const Clock& clock) {
  return formatLocalTime(clock.now(), "%Y-%m-%d %H:%M:%S");
}

// What the robot formats show: the text of the message.
std::string robotContent(NotifyFormat format, const json& body) {
  // Feishu names its fields differently: "msg_type" with content.text, where WeCom and DingTalk
  // use "msgtype" with text.content.
  if (format == NotifyFormat::Feishu) {
    EXPECT_EQ(body["msg_type"], "text");
    return body["content"]["text"];
  }
  EXPECT_EQ(body["msgtype"], "text");
  return body["text"]["content"];
}

// The signature recomputed from the timestamp the service received.
void expectSigned(NotifyFormat format, const Received& got, const json& body) {
  // DingTalk takes its signature in the query: the secret is the key, and the signed message is
  // the timestamp, a line feed and the secret.
  if (format == NotifyFormat::DingTalk) {
    std::string expected = base64Encoded(hmacSha256(kSecret, got.timestamp + "\n" + std::string(kSecret)));
    EXPECT_EQ(got.sign, expected);  // httplib has already decoded the query's percent signs
    // This timestamp counts milliseconds, so 1772352000000 becomes 1772352000 before the
    // comparison. One sent in seconds would come out near 1772352 and fail, while the 7200 seconds
    // leave room for a clock that has moved on since kStart.
    EXPECT_NEAR(std::stoll(got.timestamp) / 1000.0,
                std::chrono::duration<double>(kStart.time_since_epoch()).count(), 7200);
  } else if (format == NotifyFormat::Feishu) {
    // Feishu takes the signature in the body and swaps the roles: timestamp, line feed and secret
    // together form the key, and the signed message is empty. The timestamp is in whole seconds,
    // so it is compared without a division.
    std::string timestamp = body["timestamp"];
    EXPECT_EQ(body["sign"], base64Encoded(hmacSha256(timestamp + "\n" + std::string(kSecret), "")));
    EXPECT_NEAR(std::stoll(timestamp), std::chrono::duration<double>(kStart.time_since_epoch()).count(),
                7200);
  } else {
    // The other formats carry no signature, even though the test hands them a secret as well.
    EXPECT_EQ(got.timestamp, "");
    EXPECT_FALSE(body.contains("sign"));
  }
}

// One message the webhook should get. The list is kept in sending order, because the test compares
// entry i with the i-th post received.
struct Expected {
  NotifyKind kind;
  std::string account;
  std::string words;  // in the text
};

// Every kind of message in every format: a run with a logged-out account, one out of quota, one that
// fails three times, one that publishes; its end; then a marker left by a run that never ended.
TEST(NotifyMessages, EachKindInEachFormatHasTheServicesBody) {
  for (NotifyFormat format :
       {NotifyFormat::GenericJson, NotifyFormat::WeCom, NotifyFormat::DingTalk, NotifyFormat::Feishu}) {
    SCOPED_TRACE(std::string(formatName(format)));
    testing::TempDir dir;
    VirtualClock clock(kStart);
    Webhook hook;
    std::vector<std::string> printed;
    Notifier notifier({{hook.address(), format, std::string(kSecret)},
                       clock,
                       [&](auto, std::string_view line) { printed.emplace_back(line); }});
    AttemptEvents events(notifier, clock, dir.path());
    events.runStarted();
    events.attemptFinished(attempt("101", run::FailureReason::NotLoggedIn));
    events.attemptFinished(attempt("102", run::FailureReason::QuotaUsedUp));
    for (int i = 0; i < 3; ++i) events.attemptFinished(attempt("103", run::FailureReason::UploadRefused));
    events.attemptFinished(attempt("104", run::FailureReason::None));
    std::vector<Expected> expected = {{NotifyKind::LoggedOut, "101", "未登录"},
                                      {NotifyKind::QuotaUsedUp, "102", "额度已用完"},
                                      {NotifyKind::FailuresInARow, "103", "连续 3 次发布失败"}};
    if (auto verification = run::reasonFromKey("verification_required")) {
      events.attemptFinished(attempt("105", *verification));
      expected.push_back({NotifyKind::VerificationRequired, "105", "需要人工验证"});
    }
    events.recordNotWritten(attempt("106", run::FailureReason::RecordNotWritten),
                            run::recordNotWrittenText("No space left on device: logs/journal.jsonl"));
    expected.push_back(
        {NotifyKind::RecordNotWritten, "106", "运行记录无法写入（磁盘已满？）：No space left"});
    events.runEnded(true);
    expected.push_back({NotifyKind::RunEnded, "", "账号 103（昵称103） 发布 0 个，失败 3 个"});
    ASSERT_TRUE(hook.receivedAtLeast(expected.size()));
    // The marker of the run is gone with its end; one left behind is told at the next start.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / kRunMarkerFile));
    events.runStarted();
    events.programStarted();
    expected.push_back({NotifyKind::StoppedByFault, "", "程序意外停止"});
    ASSERT_TRUE(hook.receivedAtLeast(expected.size()));

    std::vector<Received> received = hook.received();
    ASSERT_EQ(received.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(std::string(kindKey(expected[i].kind)));
      json body = json::parse(received[i].body);
      EXPECT_THAT(received[i].body, Not(HasSubstr(std::string(kSecret))));
      expectSigned(format, received[i], body);
      if (format == NotifyFormat::GenericJson) {
        EXPECT_EQ(body["event"], kindKey(expected[i].kind));
        EXPECT_EQ(body["account"], expected[i].account);
        EXPECT_EQ(body["nickname"], expected[i].account.empty() ? "" : "昵称" + expected[i].account);
        EXPECT_THAT(body["text"].get<std::string>(), HasSubstr(expected[i].words));
        EXPECT_EQ(body["time"], localTime(clock));
        if (expected[i].kind == NotifyKind::RunEnded) {
          EXPECT_EQ(body["accounts"][2],
                    json({{"account", "103"}, {"nickname", "昵称103"}, {"published", 0}, {"failed", 3}}));
          EXPECT_EQ(body["accounts"][3]["published"], 1);
        }
      } else {
        std::string content = robotContent(format, body);
        EXPECT_THAT(content, HasSubstr(expected[i].words));
        EXPECT_THAT(content, HasSubstr(expected[i].account));
        EXPECT_THAT(content, HasSubstr(localTime(clock)));
      }
    }
    EXPECT_THAT(printed, ::testing::IsEmpty());
  }
}

// One message per account and kind an hour; every run's end, and every run stopped for its journal, is
// told.
TEST(NotifyMessages, AnAccountGetsOneMessageOfAKindPerHour) {
  testing::TempDir dir;
  VirtualClock clock(kStart);
  Webhook hook;
  Notifier notifier({{hook.address(), NotifyFormat::GenericJson, {}}, clock, {}});
  AttemptEvents events(notifier, clock, dir.path());
  events.attemptFinished(attempt("101", run::FailureReason::NotLoggedIn));
  events.attemptFinished(attempt("101", run::FailureReason::NotLoggedIn));  // within the hour
  events.loggedOutAtCheck("101", "昵称101");                                // the same kind
  events.attemptFinished(attempt("202", run::FailureReason::NotLoggedIn));  // another account
  events.attemptFinished(attempt("101", run::FailureReason::QuotaUsedUp));  // another kind, third failure
  clock.advance(59min);
  events.attemptFinished(attempt("101", run::FailureReason::NotLoggedIn));
  clock.advance(1min);
  events.loggedOutAtCheck("101", "昵称101");  // an hour after the first
  for (int run = 0; run < 2; ++run) {
    events.runStarted();
    events.recordNotWritten(attempt("101", run::FailureReason::RecordNotWritten), "运行记录无法写入");
    events.runEnded(false);
  }
  ASSERT_TRUE(hook.receivedAtLeast(9));
  ASSERT_TRUE(eventually([&] { return notifier.idle(); }));
  std::vector<std::string> seen;
  for (const Received& got : hook.received()) {
    json body = json::parse(got.body);
    seen.push_back(body["event"].get<std::string>() + " " + body["account"].get<std::string>());
  }
  EXPECT_THAT(seen,
              ::testing::ElementsAre("logged_out 101", "logged_out 202", "quota_used_up 101",
                                     "failures_in_a_row 101", "logged_out 101", "record_not_written 101",
                                     "run_ended ", "record_not_written 101", "run_ended "));
}

NotifyMessage loggedOut(const std::string& account) {
  return {NotifyKind::LoggedOut, account, "昵称" + account, "账号 " + account + " 未登录", {}};
}

std::vector<std::string> eventsSeen(Webhook& hook) {
  std::vector<std::string> seen;
  for (const Received& got : hook.received()) {
    json body = json::parse(got.body);
    seen.push_back(body["event"].get<std::string>() + " " + body["account"].get<std::string>());
  }
  return seen;
}

// The hourly limit holds across starts (two health checks 41 s apart, each in a program of its own, sent
// two messages): the times are kept in the data folder as wall-clock time, so a restart keeps them, and
// a clock set back a little still counts them.
TEST(NotifyMessages, TheHourlyLimitHoldsAcrossStarts) {
  testing::TempDir dir;
  const std::string file = files::joinPath(dir.path(), kSentTimesFile);
  Webhook hook;
  VirtualClock clock(kStart);
  const auto partsWith = [&](Clock& time) {
    NotifierParts parts{{hook.address(), NotifyFormat::GenericJson, {}}, time, {}};
    parts.sentTimesFile = file;
    return parts;
  };
  {
    Notifier first(partsWith(clock));
    EXPECT_TRUE(first.send(loggedOut("101")));
    ASSERT_TRUE(hook.receivedAtLeast(1));
  }
  clock.advance(41s);
  {
    Notifier second(partsWith(clock));
    EXPECT_FALSE(second.send(loggedOut("101")));
    EXPECT_TRUE(second.send(loggedOut("202")));
    clock.advance(1h);
    EXPECT_TRUE(second.send(loggedOut("101")));
    ASSERT_TRUE(eventually([&] { return second.idle(); }));
  }
  {
    VirtualClock setBack(clock.now() - 10min);
    Notifier third(partsWith(setBack));
    EXPECT_FALSE(third.send(loggedOut("101")));
  }
  EXPECT_THAT(eventsSeen(hook), ::testing::ElementsAre("logged_out 101", "logged_out 202", "logged_out 101"));
}

// A file of sending times that cannot be read is ignored with a warning that names it; messages go on.
TEST(NotifyMessages, AnUnreadableFileOfSendingTimesIsIgnoredWithAWarning) {
  struct Case {
    std::string what;
    std::function<void(const std::string& path)> make;
  };
  const auto write = [](std::string bytes) {
    return [bytes](const std::string& path) { ASSERT_TRUE(files::writeFileAtomically(path, bytes)); };
  };
  const std::vector<Case> cases = {
      {"not JSON", write("[{\"kind\":")},
      {"no list", write(R"({"kind":"logged_out","account":"101","time":1772352000})")},
      {"too large", write("[" + std::string(kMostSentTimesBytes, ' ') + "]")},
      {"a folder", [](const std::string& path) { ASSERT_TRUE(files::ensureDirectory(path)); }},
  };
  Webhook hook;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string file = files::joinPath(dir.path(), kSentTimesFile);
    c.make(file);
    VirtualClock clock(kStart);
    std::mutex printedMutex;
    std::vector<std::string> printed;
    NotifierParts parts{
        {hook.address(), NotifyFormat::GenericJson, {}}, clock, [&](auto, std::string_view line) {
          std::lock_guard lock(printedMutex);
          printed.emplace_back(line);
        }};
    parts.sentTimesFile = file;
    const std::size_t before = hook.received().size();
    {
      Notifier notifier(parts);
      EXPECT_TRUE(notifier.send(loggedOut("101")));
      ASSERT_TRUE(hook.receivedAtLeast(before + 1));
    }
    std::lock_guard lock(printedMutex);
    ASSERT_FALSE(printed.empty());
    EXPECT_THAT(printed[0], HasSubstr(file));
    EXPECT_THAT(printed[0], HasSubstr("已忽略"));
  }
}

// A webhook that never answers: the run's attempts go on at their pace in virtual time; each post is
// bounded, tried again after a pause and then dropped with a line that shows neither the query's token,
// the path's token nor the secret.
TEST(NotifyMessages, SilentWebhookNeverHoldsTheRunAndIsDroppedWithALine) {
  LocalHttpServer server;
  testing::SilentRoute silent;
  std::atomic<int> arrived = 0;
  auto hold = silent.handler();
  server.server().Post(R"(/hook/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    // Counted before the handler blocks, so the number covers posts that arrived even though none
    // was answered.
    ++arrived;
    hold(req, res);
  });
  ASSERT_GT(server.start(), 0);
  const std::string address = server.url("/hook/pathTOKEN0123456789") + "?access_token=TOKEN-in-query";
  testing::TempDir dir;
  VirtualClock clock(kStart, VirtualClock::Mode::Manual);
  testing::SettledTime time(clock);
  // The test polls the printed lines while the notifier may be adding to them, so both sides take
  // this lock.
  std::mutex printedMutex;
  std::vector<std::string> printed;
  PrintLine print = [&](std::string_view account, std::string_view line) {
    std::lock_guard lock(printedMutex);
    printed.push_back(std::string(account) + " " + std::string(line));
  };
  const NotifySettings settings{address, NotifyFormat::DingTalk, std::string(kSecret)};
  {
    // Posts that would hang for ten minutes: five attempts a minute apart still take five minutes.
    Notifier notifier({settings, clock, print, 600});
    AttemptEvents events(notifier, clock, dir.path());
    // The run goes on a thread of its own so that the test can limit it in real time; called
    // directly, a run that hung would block the test with it.
    auto run = std::async(std::launch::async, [&] {
      std::jthread turns = clock.startThread([&] {
        for (int i = 0; i < 5; ++i) {
          events.attemptFinished(attempt("10" + std::to_string(i), run::FailureReason::NotLoggedIn));
          clock.wait(60, TimeUnit::Seconds, {});
        }
      });
      clock.whileBlocked([&] { turns.join(); });
    });
    // These three minutes are real time, while the five minutes checked next are virtual.
    ASSERT_EQ(run.wait_for(3min), std::future_status::ready);
    // The sum is exact: five waits of 60 seconds, with no virtual time added by the attempts
    // themselves.
    EXPECT_EQ(clock.now() - kStart, 5min);
    EXPECT_TRUE(silent.waitArrived(3min));
  }  // the post in progress is abandoned
  {
    // Here a post may take one second and is tried twice with a pause of 30 virtual seconds
    // between the tries.
    Notifier notifier({settings, clock, print, 1, 2, 30s});
    // Posts of the first notifier were counted as well, so the counter starts again for the two
    // tries.
    arrived = 0;
    const auto before = clock.now();
    notifier.send({NotifyKind::LoggedOut, "201", "昵称201", "账号 201 未登录", {}});
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(printedMutex);
      return !printed.empty();
    }));
    EXPECT_EQ(arrived, 2);
    EXPECT_GE(clock.now() - before, 30s);  // the pause between the tries
  }
  // Ends the handlers that still hold posts before the server goes out of scope.
  silent.release();
  // One line in all: the posts abandoned with the first notifier printed nothing, and the two
  // tries of the second share a single line.
  ASSERT_EQ(printed.size(), 1u);
  // The query is dropped and the last part of the path cut after four characters, so
  // "pathTOKEN0123456789" shows as "path…".
  EXPECT_THAT(printed[0], HasSubstr("201 通知未能发送（logged_out，" + server.url("/hook/path") + "…）"));
  for (std::string_view hidden : {std::string_view("TOKEN"), kSecret})
    EXPECT_THAT(printed[0], Not(HasSubstr(hidden)));
}

TEST(NotifyAnswers, ServiceAcceptsOnlyWithItsZeroCode) {
  struct Case {
    NotifyFormat format;
    int status;
    std::string body;
    bool accepted;
  };
  // A robot service may refuse with HTTP 200, so its body decides: code 93000 or 310000 is a
  // refusal, and so is a body that is not JSON. The status still counts, as the 302 with a zero
  // code shows. Feishu's zero may be called "code" or "StatusCode", while the generic format goes
  // by the status and accepts an empty 204.
  const std::vector<Case> cases = {
      {NotifyFormat::GenericJson, 204, "", true},
      {NotifyFormat::GenericJson, 500, "ok", false},
      {NotifyFormat::WeCom, 200, R"({"errcode":0,"errmsg":"ok"})", true},
      {NotifyFormat::WeCom, 200, R"({"errcode":93000,"errmsg":"invalid webhook url"})", false},
      {NotifyFormat::DingTalk, 200, R"({"errcode":310000,"errmsg":"sign not match"})", false},
      {NotifyFormat::DingTalk, 200, "<html>ok</html>", false},
      {NotifyFormat::DingTalk, 302, R"({"errcode":0})", false},
      {NotifyFormat::Feishu, 200, R"({"code":0,"msg":"success"})", true},
      {NotifyFormat::Feishu, 200, R"({"StatusCode":0,"StatusMessage":"success"})", true},
      {NotifyFormat::Feishu, 200, R"({"code":19021,"msg":"sign match fail"})", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(serviceAccepted(c.format, c.status, c.body), c.accepted)
        << formatName(c.format) << " " << c.body;
}

TEST(NotifyAnswers, PrintableAddressKeepsNoTokenOrCredentials) {
  // The ellipsis tells that something was left out. A query goes entirely, the long last part of
  // the Feishu path keeps four characters, and a user name with password disappears from in front
  // of the host. An address with nothing to hide comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://oapi.dingtalk.com/robot/send?access_token=abc", "https://oapi.dingtalk.com/robot/send…"},
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k1",
       "https://qyapi.weixin.qq.com/cgi-bin/webhook/send…"},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/0a1b2c3d-4e5f-6789",
       "https://open.feishu.cn/open-apis/bot/v2/hook/0a1b…"},
      {"http://user:pw@10.0.0.2:8080/in", "http://10.0.0.2:8080/in…"},
      {"http://10.0.0.2:8080/in", "http://10.0.0.2:8080/in"},
  };
  for (const auto& [address, printed] : cases) EXPECT_EQ(printableAddress(address), printed);
}

// The operator's test: what the service said decides; without an address nothing is sent.
TEST(NotifyAnswers, TestMessageTellsWhatTheServiceAnswered) {
  VirtualClock clock(kStart);
  Webhook refusing(R"({"errcode":310000,"errmsg":"sign not match"})");
  // The webhook does not check signatures; its fixed answer makes the refusal, whatever the secret
  // is.
  TestResult refused = sendTestMessage({refusing.address(), NotifyFormat::DingTalk, "wrong"}, clock);
  EXPECT_EQ(refused.verdict, TestVerdict::Refused);
  // The report quotes the status and the service's own words, so that the operator can see the
  // reason, but not the token from the address.
  EXPECT_THAT(refused.report, HasSubstr("HTTP 200"));
  EXPECT_THAT(refused.report, HasSubstr("sign not match"));
  EXPECT_THAT(refused.report, Not(HasSubstr("TOKEN")));
  Webhook taking(R"({"code":0})");
  EXPECT_EQ(sendTestMessage({taking.address(), NotifyFormat::Feishu, "s"}, clock).verdict,
            TestVerdict::Taken);
  // No waiting is needed here, because the verdict rests on the service's answer and the post has
  // therefore been received.
  ASSERT_EQ(taking.received().size(), 1u);
  EXPECT_EQ(json::parse(taking.received()[0].body)["msg_type"], "text");
  EXPECT_EQ(sendTestMessage({"", NotifyFormat::Feishu, "s"}, clock).verdict, TestVerdict::NoAddress);
}

// A webhook that answers with a redirect: the post is never repeated elsewhere (a followed 302 became a
// GET without the body that the new address answered with 200), and the operator reads where it pointed,
// printed without its token; both for the test message and for a queued message.
TEST(NotifyAnswers, RedirectIsNotDeliveredAndNamesWhereItPointed) {
  LocalHttpServer server;
  std::atomic<int> followed = 0;
  server.server().Post("/hook", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", server.url("/moved/hook") + "?key=TOKEN-in-redirect");
  });
  server.server().Get("/moved/hook", [&](const httplib::Request&, httplib::Response& res) {
    ++followed;
    res.set_content(R"({"errcode":0})", "application/json");
  });
  ASSERT_GT(server.start(), 0);
  const NotifySettings settings{server.url("/hook"), NotifyFormat::GenericJson, {}};
  VirtualClock clock(kStart);

  TestResult result = sendTestMessage(settings, clock);
  EXPECT_EQ(result.verdict, TestVerdict::Refused);
  EXPECT_THAT(result.report, HasSubstr("测试消息未送达"));
  EXPECT_THAT(result.report, HasSubstr("HTTP 302，转向 " + server.url("/moved/hook") + "…"));

  std::mutex printedMutex;
  std::vector<std::string> printed;
  {
    Notifier notifier({settings, clock,
                       [&](auto, std::string_view line) {
                         std::lock_guard lock(printedMutex);
                         printed.emplace_back(line);
                       },
                       10, 1});
    notifier.send({NotifyKind::LoggedOut, "101", "昵称101", "账号 101 未登录", {}});
    ASSERT_TRUE(eventually([&] { return notifier.idle(); }));
  }
  EXPECT_EQ(followed, 0);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_THAT(printed[0], HasSubstr("转向 " + server.url("/moved/hook") + "…"));
  for (const std::string& text : {result.report, printed[0]}) EXPECT_THAT(text, Not(HasSubstr("TOKEN")));
}

TEST(NotifyAnswers, RedirectTextResolvesTheLocationAndHidesItsToken) {
  const std::string hook = "http://user:pw@10.0.0.2:8080/in/hook?key=k1";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://10.0.0.2/in/hook?key=k1", "HTTP 301，转向 https://10.0.0.2/in/hook…"},
      {"/new/hook?key=k1", "HTTP 301，转向 http://10.0.0.2:8080/new/hook…"},
      {"v2", "HTTP 301，转向 http://10.0.0.2:8080/in/v2…"},
      {"//other.example/h", "HTTP 301，转向 http://other.example/h"},
      {"", "HTTP 301，转向，未给出地址"},
  };
  for (const auto& [location, text] : cases) EXPECT_EQ(redirectText(hook, 301, location), text) << location;
}

// A webhook whose reply goes on past what is read: the test message fails and says so (the whole
// reply was held in memory, half a gigabyte of it).
TEST(NotifyAnswers, ReplyBeyondTheBoundIsNotReadAndSaysSo) {
  Webhook endless("{\"errcode\":0,\"pad\":\"" + std::string(kMostWebhookAnswerBytes, 'x') + "\"}");
  VirtualClock clock(kStart);
  TestResult result = sendTestMessage({endless.address(), NotifyFormat::WeCom, {}}, clock);
  EXPECT_EQ(result.verdict, TestVerdict::Refused);
  EXPECT_THAT(result.report, HasSubstr(answerTooLargeText(kMostWebhookAnswerBytes)));
}

}  // namespace
}  // namespace vidrella::notify
