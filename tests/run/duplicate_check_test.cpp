// The duplicate check against a local stand-in for Youku's search page.

#include "run/duplicate_check.h"
#include "run/material_picker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "local_http_server.h"
#include "temp_dir.h"

namespace vidrella::run {
namespace {

using vidrella::testing::LocalHttpServer;
using vidrella::testing::TempDir;

// The smallest form the check needs: a window and the option that switches the check on.
std::vector<form::ControlSpec> smallDesign() {
  return {
      {.name = "窗口", .kind = form::ControlKind::Window},
      {.name = std::string(DuplicateCheck::kOption), .kind = form::ControlKind::CheckBox, .parent = "窗口"},
  };
}

// Builds a page holding the text `times` times, each in its own element, so neighbouring copies
// cannot run together into an extra match.
std::string repeated(std::string_view text, int times) {
  std::string out = "<html><body>";
  for (int i = 0; i < times; ++i) out += "<a>" + std::string(text) + "</a>";
  return out + "</body></html>";
}

// Fixture whose server records what each search request carried and answers with the page and
// cookies last given to serve(). The option is switched on in SetUp, so a test that wants the
// check off has to clear it.
class DuplicateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.setChecked(DuplicateCheck::kOption, true);
    server_.server().Get(R"(/search_video/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a server thread while the test thread changes the page or reads the
      // records, so both sides take mutex_.
      std::lock_guard lock(mutex_);
      targets_.push_back(req.target);
      cookiesSent_.push_back(req.get_header_value("Cookie"));
      // One header goes out per cookie, since a Set-Cookie header carries a single cookie.
      for (const std::string& cookie : setCookies_) res.set_header("Set-Cookie", cookie + "; Path=/");
      res.set_content(page_, "text/html");
    });
    ASSERT_GT(server_.start(), 0);
    settings_ = DuplicateCheckSettings{.dataDir = temp_.file("data"), .searchBase = server_.url("")};
  }

  // Replaces the cookies together with the page. Calling it with a page alone therefore stops the
  // server from setting cookies in later answers.
  void serve(std::string page, std::vector<std::string> setCookies = {}) {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
    setCookies_ = std::move(setCookies);
  }

  // Returns a copy made under the lock, so the caller can compare it while the server is still
  // able to add requests.
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  std::vector<std::string> cookiesSent() {
    std::lock_guard lock(mutex_);
    return cookiesSent_;
  }

  TempDir temp_;
  form::FormModel form_{smallDesign()};
  net::CookieJar jar_;
  LocalHttpServer server_;
  DuplicateCheckSettings settings_;

  std::mutex mutex_;
  std::string page_;
  std::vector<std::string> setCookies_;
  std::vector<std::string> targets_;
  std::vector<std::string> cookiesSent_;
};

TEST_F(DuplicateCheckTest, TenOccurrencesInAnyCaseMakeADuplicate) {
  struct Case {
    std::string title;
    std::string page;
    bool duplicate;
  };
  // The limit is ten matches. Nineteen letters 'a' hold "aa" 9 times and twenty hold it 10 times;
  // counting overlaps would give 18 and 19 and make both duplicates. Five lower-case and five
  // upper-case copies add up to 10. An empty title is not a duplicate on any page.
  const std::vector<Case> cases = {
      {"Cat Video", repeated("Cat Video", 9), false},
      {"Cat Video", repeated("Cat Video", 10), true},
      {"Cat Video", repeated("cat video", 5) + repeated("CAT VIDEO", 5), true},
      {"aa", std::string(19, 'a'), false},  // occurrences do not overlap: 9
      {"aa", std::string(20, 'a'), true},
      {"中文标题", "<meta charset=\"utf-8\">" + repeated("中文标题", 10), true},
      {"", repeated("", 20), false},
  };
  DuplicateCheck check(form_, jar_, settings_);
  for (const Case& c : cases) {
    serve(c.page);
    EXPECT_EQ(check.isDuplicate(c.title, {}), c.duplicate) << c.title << " on " << c.page.substr(0, 40);
  }
}

TEST_F(DuplicateCheckTest, TitleIsSentEncodedByteByByte) {
  // Letters, digits and '-' are escaped too, although a usual URL encoder leaves them alone: 'a'
  // is byte 0x61 and becomes %61. A space becomes '+', and 中 becomes its three UTF-8 bytes E4 B8
  // AD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "/search_video/q_%61%62%63?searchfrom=1"},
      {"  ", "/search_video/q_++?searchfrom=1"},
      {"中 A-1", "/search_video/q_%E4%B8%AD+%41%2D%31?searchfrom=1"},
  };
  DuplicateCheck check(form_, jar_, settings_);
  serve("nothing here");
  for (const auto& [title, target] : cases) check.isDuplicate(title, {});
  std::vector<std::string> expected;
  for (const auto& [title, target] : cases) expected.push_back(target);
  EXPECT_EQ(targets(), expected);
}

TEST_F(DuplicateCheckTest, CookieJarStartsFromTheOperatorsFileAndKeepsWhatTheSiteSets) {
  // The file begins with a UTF-8 byte order mark and a space and ends with a Windows line break.
  // None of these may reach the Cookie header, which the first request below shows as "a=0; b=2".
  temp_.write("data/youku_cookie.txt", "\xEF\xBB\xBF a=0; b=2\r\n");
  DuplicateCheck check(form_, jar_, settings_);

  // The answer replaces a and leaves b as the file had it, so the jar merges by name and keeps the
  // order.
  serve("page", {"a=1"});
  check.isDuplicate("x", {});
  EXPECT_EQ(jar_.text(), "a=1; b=2");

  // The value "deleted" removes a cookie from the jar instead of being stored, so the jar ends up
  // empty.
  serve("page", {"a=deleted", "b=deleted"});
  check.isDuplicate("x", {});
  EXPECT_EQ(jar_.text(), "");

  serve("page");
  check.isDuplicate("x", {});  // the emptied jar starts again from the file
  // The second request carries the site's a=1, so a jar that holds something wins over the file.
  // The third carries a=0 again, because an empty jar is filled from the file.
  EXPECT_EQ(cookiesSent(), (std::vector<std::string>{"a=0; b=2", "a=1; b=2", "a=0; b=2"}));
  EXPECT_EQ(jar_.text(), "a=0; b=2");
}

TEST_F(DuplicateCheckTest, CookieFileIsCreatedEmptyForTheOwnerOnly) {
  DuplicateCheck check(form_, jar_, settings_);
  const std::string path = check.cookieFilePath();
  EXPECT_EQ(path, temp_.file("data/youku_cookie.txt"));
  EXPECT_EQ(temp_.read("data/youku_cookie.txt"), "");
#ifndef _WIN32
  namespace fs = std::filesystem;
  // The mask covers read, write and execute for owner, group and others, so any permission beyond
  // owner read and write fails the comparison.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  serve("page");
  check.isDuplicate("x", {});
  // get_header_value gives an empty string for a header that was not sent. The single entry also
  // shows that exactly one request was made.
  EXPECT_EQ(cookiesSent(), std::vector<std::string>{""});  // no Cookie header at all

  temp_.write("data/youku_cookie.txt", "k=v");
  DuplicateCheck again(form_, jar_, settings_);  // an existing file is left as it is
  EXPECT_EQ(temp_.read("data/youku_cookie.txt"), "k=v");
}

TEST_F(DuplicateCheckTest, UncheckedOptionAsksNothing) {
  form_.setChecked(DuplicateCheck::kOption, false);
  temp_.write("data/youku_cookie.txt", "a=0");
  // The page would make "title" a duplicate with 30 matches, so a false result can only come from
  // the cleared option.
  serve(repeated("title", 30));
  DuplicateCheck check(form_, jar_, settings_);
  EXPECT_FALSE(check.isDuplicate("title", {}));
  EXPECT_TRUE(targets().empty());
  // With the option off, even the cookie file is not loaded into the jar.
  EXPECT_EQ(jar_.text(), "");
}

TEST_F(DuplicateCheckTest, UnreachableSearchCountsAsNewAndKeepsTheJar) {
  // The address must be set before the check is constructed from settings_.
  settings_.searchBase = "http://127.0.0.1:" + std::to_string(vidrella::testing::closedLoopbackPort());
  jar_.setText("a=1");
  DuplicateCheck check(form_, jar_, settings_);
  EXPECT_FALSE(check.isDuplicate("title", {}));
  EXPECT_EQ(jar_.text(), "a=1");
}

TEST(DuplicateCheckDefaults, SearchesYoukusRealHostByDefault) {
  TempDir temp;
  form::FormModel form(smallDesign());
  net::CookieJar jar;
  // searchBase is left unset, so the default host is used. The test only builds the address and
  // sends nothing.
  DuplicateCheck check(form, jar, DuplicateCheckSettings{.dataDir = temp.file("data")});
  EXPECT_EQ(check.searchUrl("a b"), "https://so.youku.com/search_video/q_%61+%62?searchfrom=1");
}

// The material picker asks this check; a stop during its search ends the pick at once.
TEST(MaterialPickerStop, StopDuringTheDuplicateSearchReturnsAtOnceAndTouchesNothing) {
  // A search page that never answers.
  testing::LocalHttpServer server;
  testing::SilentRoute silent;
  server.server().Get(R"(/search_video/.*)", silent.handler());
  ASSERT_GT(server.start(), 0);

  TempDir dir;
  form::FormModel form;
  form.setChecked("单选框_选择视频_顺序", true);
  form.setChecked(material_controls::kCheckDuplicates, true);
  net::CookieJar jar;
  DuplicateCheck check(form, jar, {.dataDir = dir.file("data"), .searchBase = server.url("")});
  MaterialPicker picker(form, check);
  // With 31 characters the title is one over the limit, so a pick that went on after the stop
  // would rename the file and be noticed.
  const std::string title = std::string(31, 'x');
  std::string video = dir.write("m/" + title + ".mp4", "v");

  std::stop_source stop;
  std::vector<std::string> written;
  // A start value that pick() does not return, so the empty string expected below shows that the
  // pick really came back.
  std::string picked = "unset";
  std::jthread worker([&] {
    picked =
        picker.pick(dir.file("m"), {.writeStatus = [&](std::string_view text) { written.emplace_back(text); },
                                    .stop = stop.get_token()});
  });
  // The stop is requested once the search has reached the server, so it interrupts a waiting
  // request and not a pick that has yet to ask. The worker is joined in the callback, which makes
  // picked and written safe to read afterwards.
  std::chrono::microseconds afterStop = silent.stopOnceArrived(stop, [&] { worker.join(); });
  server.stop();

  EXPECT_LT(afterStop, std::chrono::seconds(10));  // the silent server would hold it for good
  ::testing::Test::RecordProperty("stop_to_return_us", static_cast<int>(afterStop.count()));
  EXPECT_EQ(picked, "");
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(form.statusText(material_controls::kStatusBarPart), "");
  EXPECT_EQ(dir.read("m/" + title + ".mp4"), "v");  // neither disposed of nor shortened
  EXPECT_EQ(jar.text(), "");
}

}  // namespace
}  // namespace vidrella::run
