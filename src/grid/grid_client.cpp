#include "grid/grid_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>

#include <httplib.h>

#include "common/base64.h"
#include "common/bounded_answer.h"
#include "grid/stoppable_request.h"
#include "grid/zip_upload_body.h"

namespace vidrella::grid {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 5s;
constexpr auto kWriteTimeout = 60s;
// A Grid answers a session request when it grants it; its own read bound is the caller's `grant` plus
// this margin (the exchange is cut at `grant` anyway).
constexpr auto kGrantMargin = 30s;
constexpr auto kDeleteTimeout = 30s;
constexpr auto kStatusTimeout = 15s;
// The node unpacks the upload before it answers.
constexpr auto kUploadAnswerTimeout = 300s;
constexpr std::size_t kUploadPiece = 1024 * 1024;
// In bytes, not characters; see shortened().
constexpr std::size_t kMessageLimit = 400;
const char* const kJsonType = "application/json; charset=utf-8";
const char* const kStoppedText = "已停止";
// The capability that marks each session request, and how long a request given up on is looked for (the
// Grid's own queue gives up after 5 minutes by default).
const char* const kRequestMarker = "vidrella:request";
constexpr auto kAbandonedWatch = std::chrono::minutes(20);

// The generator is shared by all threads and guarded by the mutex. Two 64-bit numbers printed as
// 16 hex digits each give 32 characters, and the 33rd place in the buffer holds the terminating
// zero.
std::string newMarker() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return text;
}

// Splits a duration into the two parts httplib's timeout setters take: 1500 ms becomes 1500000 µs
// and so {1, 500000}.
template <class Duration>
std::pair<time_t, time_t> secondsAndMicros(Duration duration) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  return {static_cast<time_t>(micros / 1000000), static_cast<time_t>(micros % 1000000)};
}

// Must be called before the request is sent. makeClient leaves the read timeout alone because it
// differs per call: a session request with a grant of 120 s reads for up to 150 s, a status
// request for 15 s.
template <class Duration>
void setReadTimeout(httplib::Client& client, Duration duration) {
  const auto [seconds, micros] = secondsAndMicros(duration);
  client.set_read_timeout(seconds, micros);
}

// Gives a client with address, credentials and the shared timeouts set, or null with `error`
// filled. Nothing is sent here, so success says nothing about whether the Grid can be reached.
std::unique_ptr<httplib::Client> makeClient(const GridAddress& address, std::string& error) {
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
  if (address.scheme == "https") {
    error = "此版本不支持 https 网格地址（不含 TLS），请使用 http:// 地址连接本机或可信网络中的网格";
    return nullptr;
  }
#endif
  auto client = std::make_unique<httplib::Client>(address.origin());
  if (!client->is_valid()) {
    error = "无法使用网格地址 " + address.printable();
    return nullptr;
  }
  if (address.hasCredentials()) client->set_basic_auth(address.user, address.password);
  client->set_connection_timeout(std::chrono::duration_cast<std::chrono::seconds>(kConnectTimeout).count(),
                                 0);
  client->set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(kWriteTimeout).count(), 0);
  // The client is dropped after its one exchange, so there is no later request to keep the
  // connection open for.
  client->set_keep_alive(false);
  return client;
}

// Session ids go into request paths; a Grid's ids are hex or UUIDs.
bool isSafeSessionId(const std::string& id) {
  // The allowed characters exclude '/', '?', '%' and whitespace, so an id stays a single path
  // segment when it is appended to "/session/".
  return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
}

bool isSafeUrlPath(std::string_view path) {
  return !path.empty() && path.front() == '/' &&
         std::all_of(path.begin(), path.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

// Cuts at 400 bytes, then drops trailing continuation bytes and the lead byte before them. With
// text made of 3-byte characters, byte 400 is the lead byte of the 134th; it is removed and 399
// bytes remain, followed by the ellipsis.
std::string shortened(std::string text) {
  if (text.size() > kMessageLimit) {
    text.resize(kMessageLimit);
    // Not to end inside a UTF-8 sequence.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    text += "…";
  }
  return text;
}

// Parsing without exceptions: a body that is not JSON gives a discarded value, which is not an
// object, so answerValue turns it into null and stringMember then yields empty strings. Callers
// need no separate check for malformed answers.
nlohmann::json parsedJson(const std::string& body) {
  return nlohmann::json::parse(body, nullptr, false);
}

// The value of a WebDriver answer's "value" member, or null.
nlohmann::json answerValue(const nlohmann::json& answer) {
  if (!answer.is_object() || !answer.contains("value")) return nullptr;
  return answer["value"];
}

// Empty for a non-object, a missing member and a member of another type alike, so callers can
// chain it onto whatever the Grid sent.
std::string stringMember(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

struct Answer {
  bool received = false;
  bool tooLarge = false;  // the reading stopped at kMostGridAnswerBytes; nothing was received
  int status = 0;
  std::string body;
  httplib::Error error = httplib::Error::Success;
};

httplib::Request requestOf(const char* method, std::string path, std::string jsonBody = {}) {
  httplib::Request request;
  request.method = method;
  request.path = std::move(path);
  if (!jsonBody.empty()) {
    request.body = std::move(jsonBody);
    request.set_header("Content-Type", kJsonType);
  }
  return request;
}

// Sends the request and reads the Grid's answer, its body no further than kMostGridAnswerBytes.
Answer exchange(httplib::Client& client, httplib::Request request) {
  BoundedAnswer body(kMostGridAnswerBytes);
  request.content_receiver = [&body](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    return body.append(std::string_view(data, length));
  };
  const httplib::Result result = client.send(request);
  Answer answer;
  answer.error = result.error();
  answer.tooLarge = body.tooLarge();
  if (!result || answer.tooLarge) return answer;
  answer.received = true;
  answer.status = result->status;
  answer.body = body.take();
  return answer;
}

// Why no answer came: the Grid could not be reached, or what it sent was too large to read.
std::string unreachableText(const GridAddress& address, const Answer& answer) {
  if (answer.tooLarge)
    return "网格 " + address.printable() + " 的" + answerTooLargeText(kMostGridAnswerBytes);
  return "无法连接网格 " + address.printable() + "（" + httplib::to_string(answer.error) + "）";
}

bool isAccessDenied(int status) {
  return status == 401 || status == 403 || status == 407;
}

std::string accessDeniedText(const Answer& answer) {
  return "网格拒绝了访问（HTTP " + std::to_string(answer.status) + "），请检查网格地址中的用户名和密码";
}

// The Grid's own session request timeout answers "session not created" with this in its message.
bool isGridQueueTimeout(const nlohmann::json& value) {
  return stringMember(value, "message").find("New session request timed out") != std::string::npos;
}

// A node whose driver could not start the browser answers "session not created" and passes on the
// driver's own words after "Message: ", before the Grid's "Host info" lines, e.g. "session not created:
// Chrome instance exited. ...". "" for any other answer.
std::string nodeWords(const nlohmann::json& value) {
  if (stringMember(value, "error") != "session not created" || isGridQueueTimeout(value)) return {};
  std::string message = stringMember(value, "message");
  message.resize(std::min(message.size(), message.find("\nHost info:")));
  const auto said = message.rfind("Message: ");
  if (said == std::string::npos) return {};
  std::string words = message.substr(said + std::string_view("Message: ").size());
  std::replace(words.begin(), words.end(), '\n', ' ');
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words.empty() ? std::string() : shortened(std::move(words));
}

bool isUnknownSession(int status, const nlohmann::json& value) {
  const std::string error = stringMember(value, "error");
  // A plain 404 counts as well, so an answer without a WebDriver error body is still understood.
  return status == 404 || error == "invalid session id" || error == "no such session";
}

}  // namespace

// Keeps only the first line of the message. An error "session not created" with the message "No
// driver\nBuild info" gives "session not created: No driver"; when one of the two is missing the
// other stands alone, and without both the HTTP status is used.
std::string gridErrorText(int status, const std::string& body) {
  const auto value = answerValue(parsedJson(body));
  const std::string error = stringMember(value, "error");
  std::string message = stringMember(value, "message");
  if (const auto lineEnd = message.find('\n'); lineEnd != std::string::npos) message.resize(lineEnd);
  if (error.empty() && message.empty()) return "HTTP " + std::to_string(status);
  return shortened(message.empty() ? error : error.empty() ? message : error + ": " + message);
}

// Markers of requests that were given up on, each with the time after which it is no longer looked
// for. The mutex guards the list because copies of the client on other threads use the same one.
struct GridClient::Abandoned {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> markers;  // marker, until
};

GridClient::GridClient(GridAddress address)
    : address_(std::move(address)), abandoned_(std::make_shared<Abandoned>()) {
  // cpp-httplib reads a client's address with a regular expression it builds on first use. One client
  // made here, before the turns' threads make theirs at the same time, builds it on this thread.
  std::string ignored;
  // The error is dropped here because each later call makes its own client and reports the problem
  // then.
  makeClient(address_, ignored);
}

// Best effort: errors are not passed on, and a marker that was not dealt with stays listed for the
// next call until its time is up. With an empty list no request is sent, so the usual call costs
// nothing.
void GridClient::endAbandonedSessions() {
  std::vector<std::string> markers;
  {
    std::lock_guard lock(abandoned_->mutex);
    auto& list = abandoned_->markers;
    const auto now = std::chrono::steady_clock::now();
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const auto& entry) { return entry.second < now; }),
        list.end());
    // The markers are copied so that the lock is released before the HTTP calls below; otherwise a
    // slow Grid would block other threads that want to add a marker.
    for (const auto& entry : list) markers.push_back(entry.first);
  }
  if (markers.empty()) return;
  std::string error;
  const auto value = status(error);
  if (!value) return;
  for (const auto& node : (*value)["nodes"]) {
    if (!node.contains("slots") || !node["slots"].is_array()) continue;
    for (const auto& slot : node["slots"]) {
      if (!slot.is_object() || !slot.contains("session") || !slot["session"].is_object()) continue;
      const auto& session = slot["session"];
      const std::string marker =
          session.contains("capabilities") ? stringMember(session["capabilities"], kRequestMarker) : "";
      if (marker.empty() || std::find(markers.begin(), markers.end(), marker) == markers.end()) continue;
      // The marker is forgotten only once the session is gone. A failed delete leaves it on the
      // list, to be tried again by a later call.
      if (!deleteSession(stringMember(session, "sessionId"), error)) continue;
      std::lock_guard lock(abandoned_->mutex);
      auto& list = abandoned_->markers;
      list.erase(
          std::remove_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == marker; }),
          list.end());
    }
  }
}

// Keeps only the path of the announced URL and puts it on the configured origin, since the host
// the Grid names for itself may not be reachable from here. With the prefix "/selenium", the path
// "/session/ab/se/cdp" becomes "/selenium/session/ab/se/cdp". Gives an empty string when there is
// no path or it holds spaces, control or non-ASCII characters; newSession treats that as a session
// without DevTools.
std::string GridClient::cdpUrlFor(const std::string& seCdp) const {
  std::string_view rest = seCdp;
  if (const auto schemeEnd = rest.find("://"); schemeEnd != std::string_view::npos) {
    rest.remove_prefix(schemeEnd + 3);
    const auto pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) return {};
    rest.remove_prefix(pathStart);
  }
  if (!isSafeUrlPath(rest)) return {};
  std::string path(rest);
  // Behind a proxy that mounts the Grid under a prefix, the Grid names its paths without it. "/wd/hub" is
  // the Grid's own alias for its WebDriver routes; its WebSockets are served at the root only.
  const std::string& prefix = address_.pathPrefix;
  // Comparing with prefix + "/" keeps a prefix "/grid" from matching a path such as
  // "/gridfiles/x". A path already under the prefix is left as it is, so the prefix is not added
  // twice.
  if (!prefix.empty() && prefix != "/wd/hub" && path != prefix && path.rfind(prefix + "/", 0) != 0) {
    path = prefix + path;
  }
  const std::string scheme = address_.scheme == "https" ? "wss" : "ws";
  // The origin minus its scheme still begins with "://", so only the new scheme has to go in
  // front.
  return scheme + address_.origin().substr(address_.scheme.size()) + path;
}

std::optional<GridSession> GridClient::newSession(const nlohmann::json& capabilities,
                                                  std::chrono::milliseconds grant, std::stop_token stop,
                                                  GridFailure& failure, std::string& error) {
  failure = GridFailure::None;
  if (stop.stop_requested()) {
    failure = GridFailure::Stopped;
    error = kStoppedText;
    return std::nullopt;
  }
  auto client = makeClient(address_, error);
  if (!client) {
    failure = GridFailure::Refused;
    return std::nullopt;
  }
  endAbandonedSessions();
  setReadTimeout(*client, grant + kGrantMargin);
  nlohmann::json marked = capabilities.is_object() ? capabilities : nlohmann::json::object();
  const std::string marker = newMarker();
  marked[kRequestMarker] = marker;
  const nlohmann::json request = {
      {"capabilities",
       {{"alwaysMatch", marked}, {"firstMatch", nlohmann::json::array({nlohmann::json::object()})}}}};
  const std::string body = request.dump();
  Answer answer;
  const RequestEnd end = runStoppable(
      [&] { answer = exchange(*client, requestOf("POST", address_.pathPrefix + "/session", body)); },
      [&] { client->stop(); }, stop, grant);

  std::optional<GridSession> session;
  nlohmann::json value;
  if (answer.received) {
    value = answerValue(parsedJson(answer.body));
    if (answer.status == 200 && value.is_object()) {
      GridSession granted{stringMember(value, "sessionId"), {}};
      if (value.contains("capabilities")) {
        granted.cdpUrl = cdpUrlFor(stringMember(value["capabilities"], "se:cdp"));
      }
      if (isSafeSessionId(granted.id)) session = std::move(granted);
    }
  }
  if (session && (end == RequestEnd::Stopped || session->cdpUrl.empty())) {
    // Granted, but not of use: given back at once rather than left to the Grid's idle timeout.
    std::string ignored;
    deleteSession(session->id, ignored);
    if (end == RequestEnd::Stopped) {
      failure = GridFailure::Stopped;
      error = kStoppedText;
    } else {
      failure = GridFailure::Refused;
      error = "网格创建的会话没有 DevTools 地址（se:cdp），该网格不能用于本程序";
    }
    return std::nullopt;
  }
  if (session) return session;

  if (end != RequestEnd::Finished || answer.tooLarge) {
    // The Grid may grant the session later, or granted it in the answer that was not read.
    std::lock_guard lock(abandoned_->mutex);
    abandoned_->markers.emplace_back(marker, std::chrono::steady_clock::now() + kAbandonedWatch);
  }
  if (end == RequestEnd::Stopped) {
    failure = GridFailure::Stopped;
    error = kStoppedText;
  } else if (end == RequestEnd::TimedOut) {
    failure = GridFailure::NoFreeBrowser;
    error = "网格在 " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(grant).count()) +
            " 秒内没有空闲的浏览器";
  } else if (!answer.received) {
    failure = answer.tooLarge ? GridFailure::Refused : GridFailure::Unreachable;
    error = unreachableText(address_, answer);
  } else if (isAccessDenied(answer.status)) {
    failure = GridFailure::Refused;
    error = accessDeniedText(answer);
  } else if (isGridQueueTimeout(value)) {
    failure = GridFailure::NoFreeBrowser;
    error = "网格在其排队时限内没有空闲的浏览器";
  } else if (std::string words = nodeWords(value); !words.empty()) {
    failure = GridFailure::NodeFailed;
    error = "网格节点未能启动浏览器：" + words + "（请检查节点上的 Chrome 与 chromedriver 版本和显示设置）";
  } else if (answer.status == 200) {
    failure = GridFailure::Refused;
    error = "网格的回答中没有可用的会话编号";
  } else {
    failure = GridFailure::Refused;
    error = "网格拒绝创建浏览器会话：" + gridErrorText(answer.status, answer.body);
  }
  return std::nullopt;
}

bool GridClient::deleteSession(const std::string& sessionId, std::string& error) {
  if (!isSafeSessionId(sessionId)) {
    error = "无效的网格会话编号";
    return false;
  }
  auto client = makeClient(address_, error);
  if (!client) return false;
  setReadTimeout(*client, kDeleteTimeout);
  const Answer answer = exchange(*client, requestOf("DELETE", address_.pathPrefix + "/session/" + sessionId));
  if (!answer.received) {
    error = unreachableText(address_, answer);
    return false;
  }
  if (answer.status == 200 || isUnknownSession(answer.status, answerValue(parsedJson(answer.body)))) {
    return true;
  }
  error = isAccessDenied(answer.status) ? accessDeniedText(answer)
                                        : "网格未能结束会话：" + gridErrorText(answer.status, answer.body);
  return false;
}

std::optional<nlohmann::json> GridClient::status(std::string& error) const {
  auto client = makeClient(address_, error);
  if (!client) return std::nullopt;
  setReadTimeout(*client, kStatusTimeout);
  const Answer answer = exchange(*client, requestOf("GET", address_.pathPrefix + "/status"));
  if (!answer.received) {
    error = unreachableText(address_, answer);
    return std::nullopt;
  }
  if (isAccessDenied(answer.status)) {
    error = accessDeniedText(answer);
    return std::nullopt;
  }
  auto value = answerValue(parsedJson(answer.body));
  if (answer.status != 200 || !value.is_object() || !value.contains("nodes") || !value["nodes"].is_array()) {
    error = "网格的状态无法识别（" + gridErrorText(answer.status, answer.body) + "）";
    return std::nullopt;
  }
  return value;
}

// Adds up the free slots node by node. A slot is busy when its "session" is present and not null.
std::optional<int> GridClient::freeSlots(std::string& error) {
  endAbandonedSessions();
  const auto value = status(error);
  if (!value) return std::nullopt;
  int free = 0;
  for (const auto& node : (*value)["nodes"]) {
    if (stringMember(node, "availability") != "UP" || !node.contains("slots") || !node["slots"].is_array()) {
      continue;
    }
    const auto& slots = node["slots"];
    const auto busy = std::count_if(slots.begin(), slots.end(), [](const nlohmann::json& slot) {
      return slot.is_object() && slot.contains("session") && !slot["session"].is_null();
    });
    auto nodeFree = static_cast<long long>(slots.size()) - busy;
    if (node.contains("maxSessions") && node["maxSessions"].is_number_integer()) {
      // maxSessions can be lower than the number of slots. With 8 slots, 3 of them busy, and
      // maxSessions 4, the slots leave 5 but the limit leaves 4 - 3 = 1, so 1 is counted. The
      // result is held at 0 below so that one node cannot reduce the count of another.
      nodeFree = std::min<long long>(nodeFree, node["maxSessions"].get<long long>() - busy);
    }
    free += static_cast<int>(std::max<long long>(0, nodeFree));
  }
  return free;
}

std::optional<std::string> GridClient::uploadFile(const std::string& sessionId, const std::string& localPath,
                                                  std::stop_token stop, std::string& error) {
  if (!isSafeSessionId(sessionId)) {
    error = "无效的网格会话编号";
    return std::nullopt;
  }
  auto body = ZipUploadBody::open(localPath, stop, error);
  if (!body) return std::nullopt;
  auto client = makeClient(address_, error);
  if (!client) return std::nullopt;
  setReadTimeout(*client, kUploadAnswerTimeout);

  std::string bodyError;
  const auto provide = [&](std::size_t, std::size_t length, httplib::DataSink& sink) {
    if (stop.stop_requested()) return false;
    std::string piece;
    if (!body->next(piece, std::min(length, kUploadPiece), bodyError)) return false;
    return sink.write(piece.data(), piece.size());
  };
  // The streamed body as cpp-httplib's own Post with a content provider hands it to send().
  httplib::Request request = requestOf("POST", address_.pathPrefix + "/session/" + sessionId + "/se/file");
  request.set_header("Content-Type", kJsonType);
  request.content_length_ = static_cast<std::size_t>(body->size());
  request.content_provider_ = provide;
  request.is_chunked_content_provider_ = false;
  Answer answer;
  const RequestEnd end = runStoppable([&] { answer = exchange(*client, std::move(request)); },
                                      [&] { client->stop(); }, stop, std::nullopt);

  if (end == RequestEnd::Stopped || stop.stop_requested()) {
    error = kStoppedText;
    return std::nullopt;
  }
  if (!bodyError.empty()) {
    error = bodyError;
    return std::nullopt;
  }
  if (!answer.received) {
    error = "向网格发送文件失败：" + unreachableText(address_, answer);
    return std::nullopt;
  }
  const auto value = answerValue(parsedJson(answer.body));
  if (answer.status == 200 && value.is_string() && !value.get<std::string>().empty()) {
    return value.get<std::string>();
  }
  error = isAccessDenied(answer.status) ? accessDeniedText(answer)
                                        : "网格未能接收文件：" + gridErrorText(answer.status, answer.body);
  return std::nullopt;
}

// The DevTools socket is not opened through makeClient, so the credentials set there have to be
// supplied as a Basic header.
std::vector<std::pair<std::string, std::string>> GridClient::webSocketHeaders() const {
  if (!address_.hasCredentials()) return {};
  return {{"Authorization", "Basic " + base64Encoded(address_.user + ":" + address_.password)}};
}

}  // namespace vidrella::grid
