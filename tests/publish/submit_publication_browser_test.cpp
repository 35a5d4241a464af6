// Publishing against a real headless Chromium on loopback, in virtual time: the platform's first page
// counts however the platform writes its address and however late it comes, a click without that
// answer is told apart from a button that was never there, and a platform that cannot be reached is
// never read as a quota.

#include <gtest/gtest.h>

#include <filesystem>

#include "accounts/account_files.h"
#include "first_attempt.h"
#include "form/form_model.h"
#include "headless_browser.h"
#include "local_http_server.h"
#include "publish/login_setup.h"
#include "publish/page_diagnosis.h"
#include "publish/publish_session.h"
#include "run/account_turn.h"
#include "run/run_board.h"
#include "run/run_controls.h"
#include "run/turn_timing.h"
#include "settled_time.h"
#include "temp_dir.h"
#include "virtual_clock.h"

namespace vidrella::publish {
namespace {

// The add-video page: its publish button leads, after `after` clicks (0: never), to `to` the way a
// single-page application does, by changing the address in place.
constexpr const char* kAddVideoPage = R"(<!doctype html><html><body>
<button class="positive-button active" style="width:80px;height:30px">发布</button>
<script>
  const query = new URLSearchParams(location.search);
  const after = Number(query.get('after') || 0);
  let clicks = 0;
  document.querySelector('button').addEventListener('click', () => {
    if (after > 0 && ++clicks === after) history.pushState({}, '', query.get('to'));
  });
</script></body></html>)";

class SubmitPublicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(vidrella::testing::kChromium)) GTEST_SKIP() << "no Chromium on this machine";
    // The handler keeps only the pointer. That is enough because the pages passed in are string
    // literals or the constexpr page above, which outlive the server.
    auto page = [](const char* html) {
      return [html](const httplib::Request&, httplib::Response& res) { res.set_content(html, "text/html"); };
    };
    server_.server().Get("/mpfe/v3/main/news/addvideo", page(kAddVideoPage));
    server_.server().Get("/no-button", page("<html><body>nothing to click</body></html>"));
    server_.server().Get(R"(/mpfe/v3/main/first/page/?)", page("<html><body>first page</body></html>"));
    // A platform that answers its add-video page with an error and no page of its own.
    server_.server().Get("/down/mpfe/v3/main/news/addvideo",
                         [](const httplib::Request&, httplib::Response& res) { res.status = 502; });
    // Platforms that answer the add-video address with a page other than the add-video page.
    server_.server().Get(
        "/busy/mpfe/v3/main/news/addvideo", [](const httplib::Request&, httplib::Response& res) {
          // The error comes with a readable page whose 'strong' element holds a 5. The quota is
          // looked for in a 'strong' element, so only the HTTP status tells this page from one
          // that shows a quota of 5.
          res.status = 500;
          res.set_content("<html><body><h1>服务器繁忙，请稍后再试</h1><strong>5</strong></body></html>",
                          "text/html");
        });
    server_.server().Get("/login/mpfe/v3/main/news/addvideo",
                         page("<html><body><form method=post action=/signin><input type=password></form>"
                              "</body></html>"));
    server_.server().Get(
        "/verify/mpfe/v3/main/news/addvideo",
        page("<html><head><meta charset=utf-8><title>安全验证</title></head><body><div class=slider></div>"
             "</body></html>"));
    server_.server().Get("/bare/mpfe/v3/main/news/addvideo", page("<html><body>投稿</body></html>"));
    ASSERT_GT(server_.start(), 0);
    ASSERT_TRUE(driver_.initBrowser(vidrella::testing::kChromium, nullptr));
    driver_.setWorkDirectory(dir_.path());
  }
  // GoogleTest runs this after a skip in SetUp too, so it has to work when no browser was
  // launched.
  void TearDown() override { driver_.closeAllBrowsers(); }

  // Opens the address in a browser of its own and waits for its first page to load. Returns that
  // page's handle, or 0 when the browser lists no page, so callers assert a positive result before
  // using it.
  int openPage(const std::string& url) {
    int browser = driver_.launchBrowser(url, {dir_.file("profile"), "800,600", ""});
    EXPECT_GT(browser, 0);
    std::vector<int> pages = driver_.listPagesOf(browser);
    if (pages.empty()) return 0;
    driver_.waitPageLoaded(pages.front());
    return pages.front();
  }

  vidrella::testing::TempDir dir_;
  vidrella::testing::LocalHttpServer server_;
  browser::CdpBrowserDriver driver_{vidrella::testing::headlessConfig()};
  VirtualClock clock_;
  // The browser learns of an address the page changed in place a moment after the click, while in
  // virtual time the program's 1 s look after each click takes no time at all: each wait is let settle
  // for a tenth of a second of real time, or a busy machine's browser could still tell the old address
  // at the last look.
  vidrella::testing::SettledTime settled_{clock_, std::chrono::milliseconds(100)};
  form::FormModel form_;
};

TEST_F(SubmitPublicationTest, FirstPageCountsWithQuerySlashOrFragmentAndAfterTheLastClick) {
  PlatformAddress platform{server_.url("")};
  LoginSetup login({driver_, clock_, dir_.path(), platform, {1280, 800}, nullptr});
  PublishSession session({form_, driver_, clock_, login, platform, dir_.path()});
  // `to` is the address the page changes to, `after` the click that triggers the change, `reached`
  // whether the submission should count as published.
  struct Case {
    std::string to;
    int after;
    bool reached;
  };
  // The 21-click case shows that clicking goes on at least that long and that an answer to so late
  // a click still counts. With `after` 0 the page ignores every click, so the button is clicked
  // but the first page is not reached.
  for (const Case& c :
       {Case{"/mpfe/v3/main/first/page?from=publish", 1, true}, Case{"/mpfe/v3/main/first/page/", 3, true},
        Case{"/mpfe/v3/main/first/page#/home", 2, true}, Case{"/mpfe/v3/main/first/page", 21, true},
        Case{"/mpfe/v3/main/first/page", 0, false}}) {
    SCOPED_TRACE(c.to + " after " + std::to_string(c.after));
    // `to` has to be encoded: an unescaped '#' in "/first/page#/home" would start the fragment of
    // the outer address, and the script would read only "/first/page" from its query.
    int page = openPage(server_.url("/mpfe/v3/main/news/addvideo?after=" + std::to_string(c.after) +
                                    "&to=" + httplib::detail::encode_query_param(c.to)));
    ASSERT_GT(page, 0);
    Submission submitted = session.submitPublication(page, {});
    EXPECT_EQ(submitted.reached, c.reached) << submitted.lastAddress;
    EXPECT_TRUE(submitted.clicked);
    driver_.closeBrowser(page);
  }

  // Without a button both flags stay false. The case above with `after` 0 ends with clicked true
  // and reached false, and a caller can tell the two apart only by `clicked`.
  int page = openPage(server_.url("/no-button"));
  ASSERT_GT(page, 0);
  Submission submitted = session.submitPublication(page, {});
  EXPECT_FALSE(submitted.reached);
  EXPECT_FALSE(submitted.clicked) << "no button, no click: the platform cannot have the video";
}

TEST_F(SubmitPublicationTest, APlatformThatCannotBeReachedIsNeverReadAsAQuota) {
  struct Case {
    std::string base;
    std::string error;
  };
  std::string closed = "http://127.0.0.1:" + std::to_string(vidrella::testing::closedLoopbackPort());
  for (const Case& c :
       {Case{closed, "ERR_CONNECTION_REFUSED"}, Case{server_.url("/down"), "HTTP ERROR 502"}}) {
    SCOPED_TRACE(c.base);
    driver_.closeAllBrowsers();
    PlatformAddress platform{c.base};
    LoginSetup login({driver_, clock_, dir_.path(), platform, {1280, 800}, nullptr});
    PublishSession session({form_, driver_, clock_, login, platform, dir_.path()});
    accounts::AccountFiles(dir_.path()).create({"自动获取", dir_.file("m"), "101"});
    std::string video = dir_.write("m/day1.mp4", "video");
    run::PublishOutcome outcome = testing::firstAttempt(session, driver_, form_, "101", video);
    EXPECT_EQ(run::reasonKey(outcome.reason), run::reasonKey(run::FailureReason::ErrorPage))
        << outcome.detail;
    EXPECT_EQ(outcome.detail, c.error + " at " + platform.addVideoPage());
    EXPECT_EQ(outcome.step, "startUpload");
  }
}

// The page's own HTTP status, its login form and its verification text, as Chromium shows them.
TEST_F(SubmitPublicationTest, APageInPlaceOfTheAddVideoPageIsToldAsWhatItIs) {
  struct Case {
    std::string base;
    run::FailureReason reason;
    std::string detail;  // "" for the add-video address
  };
  for (const Case& c :
       {Case{"/busy", run::FailureReason::ErrorPage, "HTTP 500 at "},
        Case{"/login", run::FailureReason::NotLoggedIn, "login page at "},
        Case{"/verify", run::FailureReason::VerificationRequired, "verification page at "},
        Case{"/bare", run::FailureReason::PageNotAsExpected, "no 'strong' (quota) on the add-video page"}}) {
    SCOPED_TRACE(c.base);
    driver_.closeAllBrowsers();
    PlatformAddress platform{server_.url(c.base)};
    int page = openPage(platform.addVideoPage());
    ASSERT_GT(page, 0);
    if (c.base == "/busy") {
      EXPECT_EQ(driver_.getPageHttpStatus(page).value(), 500);
    }
    PageFault fault =
        PageDiagnosis(driver_, platform, PlatformProfile{}, clock_).diagnose(page, "v.mp4", false, {});
    EXPECT_EQ(run::reasonKey(fault.outcome.reason), run::reasonKey(c.reason)) << fault.outcome.detail;
    std::string address = c.detail.ends_with(" at ") ? platform.addVideoPage() : "";
    EXPECT_EQ(fault.outcome.detail, c.detail + address);
    EXPECT_EQ(fault.loadFailed, c.base == "/busy");
  }
  driver_.closeAllBrowsers();
  int page = openPage(server_.url("/no-button"));
  EXPECT_EQ(driver_.getPageHttpStatus(page).value(), 200);
}

}  // namespace
}  // namespace vidrella::publish
