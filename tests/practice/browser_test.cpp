// The practice platform's pages in a real headless Chromium, driven by the program's own browser driver
// with real clicks and typing, the way the publishing steps drive the creator platform.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "browser/cdp_browser_driver.h"
#include "common/sha256.h"
#include "eventually.h"
#include "headless_browser.h"
#include "practice/practice_faults.h"
#include "practice/practice_server.h"
#include "temp_dir.h"

namespace vidrella::practice {
namespace {
using testing::eventually;
using testing::headlessConfig;
using testing::kChromium;

using namespace std::chrono_literals;
using browser::CdpBrowserDriver;

// Counts matches that do not overlap, as the search resumes behind each match: "aa" occurs once in
// "aaa". `part` must not be empty, or the search would stay at the same position forever.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// Gives each test its own practice server, browser driver and temporary folder, which holds the
// browser profile, the server's data and the material. SetUp does not start a browser: a test
// calls launch() first, which sets `page`, and usually logIn() next, since without a login the
// add-video address shows no form.
class PracticeBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no Chromium on this machine";
    PracticeOptions options;
    // Slow on purpose: at this rate the 400 KiB video of the publishing test takes about two
    // seconds, long enough to watch the percentage change.
    options.uploadBytesPerSecond = 200 * 1024;
    options.processingTime = 1500ms;
    server = std::make_unique<PracticeServer>(dir.file("run/practice"), options);
    // A fatal failure in SetUp keeps the test body from running, so tests can rely on a started
    // server.
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(driver.initBrowser(kChromium, nullptr));
  }

  // Starts a browser on the test's profile; its first page becomes `page`.
  bool launch() {
    // The profile folder is the same on each call, so a browser launched later in a test finds the
    // cookies of an earlier one. The driver reports failure as 0.
    if (driver.launchBrowser("about:blank", {dir.file("profile"), "1280,900", ""}) == 0) return false;
    const std::vector<int> pages = driver.listPages();
    if (pages.empty()) return false;
    // Page numbers of a closed browser are of no further use, so a test that closes the browser
    // must come back through launch() before it touches `page`.
    page = pages.back();
    return true;
  }

  std::string addVideoUrl() const { return server->baseUrl() + PracticeServer::kAddVideoPath; }
  std::string firstPageUrl() const { return server->baseUrl() + PracticeServer::kFirstPagePath; }

  // `match` counts from 1. Tests also use this to show absence, as a selector that matches nothing
  // yields an empty text.
  std::string text(const std::string& selector, int match = 1) {
    return driver.getElementText(page, selector, match);
  }
  // Polls until the text is exactly the expected one; use it for whatever the page's script
  // changes after a click, and text() alone for what must already hold.
  bool textBecomes(const std::string& selector, const std::string& expected,
                   std::chrono::milliseconds timeout = 2min) {
    return eventually([&] { return text(selector) == expected; }, timeout);
  }
  // Matches of a selector, counted through the text of the n-th one (every counted element has text).
  int countWithText(const std::string& selector) {
    // The count ends at the first empty text, so one entry without text would hide those behind
    // it. The bound of 1000 keeps a misbehaving page from making this endless.
    int n = 0;
    while (n < 1000 && !text(selector, n + 1).empty()) ++n;
    return n;
  }
  // What the driver cannot read through its interface: the value of a form field.
  std::string fieldValue(const std::string& selector) {
    // Dumping the selector as JSON gives a quoted and escaped string that is also a valid
    // JavaScript literal, so quotes inside a selector cannot break the expression.
    const browser::CdpResult r =
        driver.evaluate(page, "document.querySelector(" + nlohmann::json(selector).dump() + ").value");
    // The marker keeps a failed lookup apart from a field that is merely empty.
    return r.ok && r.value.is_string() ? r.value.get<std::string>() : "<no value>";
  }

  // Expects a browser that is not logged in and first checks that the page offers the login
  // instead of the form. It returns nothing because the ASSERT macros can only be used in void
  // functions.
  void logIn(const std::string& nickname) {
    ASSERT_TRUE(driver.navigate(page, addVideoUrl()));
    ASSERT_TRUE(driver.waitPageLoaded(page));
    ASSERT_EQ(text(".login-button"), "登录");
    EXPECT_EQ(text(".user-name"), "");
    EXPECT_EQ(text("strong"), "");
    EXPECT_EQ(driver.getPageHtml(page).value().find("拖拽视频"), std::string::npos);
    ASSERT_TRUE(driver.clickElement(page, ".login-nickname"));
    ASSERT_TRUE(driver.typeText(page, ".login-nickname", nickname));
    ASSERT_TRUE(driver.clickElement(page, ".login-button"));
    // The name appears only once the login has gone through, so callers may navigate on right
    // after this.
    ASSERT_TRUE(textBecomes(".user-name", nickname));
  }

  // The form's elements that differ between the platform's variants.
  struct FormElements {
    // The defaults fit the first variant of the page; tests of the "today" variant pass their own
    // two selectors.
    std::string coverUpload = ".upload-file.mp-upload";
    std::string description = ".abstract-main-textarea";
  };
  // Loads the add-video page and fills its form with material/<name>.mp4, its cover, a description and
  // 体育 / 篮球, until the upload has finished; the title stays the file's. `after` is told each step as it
  // is done: "loaded", "file", "cover".
  void fillForm(const std::string& name, const FormElements& elements,
                const std::function<void(const std::string&)>& after) {
    // Small enough to upload in a fraction of a second at the server's rate, as this helper is for
    // tests that care about the steps and not about the progress.
    const std::string video = dir.write("material/" + name + ".mp4", std::string(60 * 1024, 'v'));
    const std::string cover = dir.write("material/" + name + ".jpg", "\xff\xd8 cover \xff\xd9");
    ASSERT_TRUE(driver.navigate(page, addVideoUrl()));
    ASSERT_TRUE(driver.waitPageLoaded(page));
    ASSERT_TRUE(textBecomes(".drop-title", "拖拽视频到此处，或点击上传"));
    after("loaded");
    // File inputs are addressed by their position in the page: the first takes the video, the
    // third the cover.
    ASSERT_TRUE(driver.setUploadFile(page, 1, video));
    after("file");
    ASSERT_TRUE(driver.clickElement(page, elements.coverUpload));
    ASSERT_TRUE(driver.setUploadFile(page, 3, cover));
    // The dialog may be confirmed only after the cover has arrived, hence the wait before the
    // click.
    ASSERT_TRUE(textBecomes(".dialog-tip", "封面已上传"));
    ASSERT_TRUE(driver.clickElement(page, ".button.positive-button"));
    after("cover");
    ASSERT_TRUE(driver.clickElement(page, elements.description));
    ASSERT_TRUE(driver.typeText(page, elements.description, "简介"));
    ASSERT_TRUE(driver.clickElement(page, "div.select-list > ul > li", 5));
    // The second-level entries follow the 26 first-level ones in document order and exist only
    // after the first choice, so entry 28 is the second of them and this click cannot come
    // earlier.
    ASSERT_TRUE(driver.clickElement(page, "div.select-list > ul > li", 28));
    // Waiting here lets callers go straight to the title and the publish button.
    ASSERT_TRUE(textBecomes(".upload-tip.upload-success", "视频上传成功！", 3min));
  }

  ::vidrella::testing::TempDir dir;
  // Members are destroyed in reverse order, so the driver goes first, then the server, and last
  // the folder in which both keep their files.
  std::unique_ptr<PracticeServer> server;
  CdpBrowserDriver driver{headlessConfig()};
  // Meaningless until launch() has succeeded.
  int page = 0;
};

// Follows one publication from login to ledger and checks the page after each step, so a failure
// shows which step broke. The order matters: the categories build on each other, and the publish
// button becomes active only at the end.
TEST_F(PracticeBrowserTest, PublishesAVideoThroughTheWholeForm) {
  // A fixed seed gives the same bytes in each run. Varied content lets the hash at the end reveal
  // lost or swapped pieces, which a file of equal bytes would hide.
  std::mt19937 random(42);
  std::string videoBytes(400 * 1024, '\0');
  for (char& c : videoBytes) c = static_cast<char>(random() & 0xff);
  const std::string video = dir.write("material/灌篮高手 训练日常.mp4", videoBytes);
  const std::string cover = dir.write("material/灌篮高手 训练日常.jpg", "\xff\xd8 cover \xff\xd9");

  ASSERT_TRUE(launch());
  logIn("球迷小王");
  ASSERT_TRUE(driver.waitPageLoaded(page));
  EXPECT_EQ(text(".user-name"), "球迷小王");
  EXPECT_EQ(text("strong"), "20");
  const std::string form = driver.getPageHtml(page);
  EXPECT_NE(form.find("拖拽视频"), std::string::npos);
  // Later steps address the file inputs by number, so their count is pinned down here.
  EXPECT_EQ(occurrences(form, "type=\"file\""), 3u);

  // The video: handed to the first file input; the percentage rises while the bytes travel.
  ASSERT_TRUE(driver.setUploadFile(page, 1, video));
  std::vector<int> percents;
  // Looks every 100 ms for at most about ten seconds and stops early once three different values
  // were seen or the upload has given way to processing.
  for (int i = 0; i < 100; ++i) {
    const std::string p = text(".percent");
    // Guards the conversion, since std::stoi throws on the empty or non-numeric text shown before
    // and after the upload.
    if (p.ends_with("%")) {
      const int value = std::stoi(p);
      // Repeated readings are dropped, so the list holds changes only and its length shows that
      // the display really moved.
      if (percents.empty() || percents.back() != value) percents.push_back(value);
    }
    if (percents.size() >= 3 || p == "文件处理中...") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(percents.size(), 2u);
  // Together with the dropped repeats this means the percentage only rose.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // The page proposes the file's name without its extension as the title.
  EXPECT_EQ(fieldValue(".titleErrorInput"), "灌篮高手 训练日常");

  // Title: over 30 characters is refused, the field is then cleared and typed anew.
  ASSERT_TRUE(driver.clickElement(page, ".titleErrorInput"));
  // The field already holds the proposed title, and typing would add to it.
  ASSERT_TRUE(driver.setElementValue(page, ".titleErrorInput", ""));
  ASSERT_TRUE(driver.typeText(page, ".titleErrorInput",
                              "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"));
  EXPECT_TRUE(textBecomes(".title-error", "标题不能超过30个字"));
  // The text is three times ten characters plus one. The page keeps the excess character and
  // counts it instead of cutting the title to 30.
  EXPECT_EQ(text(".title-count"), "31/30");
  ASSERT_TRUE(driver.setElementValue(page, ".titleErrorInput", ""));
  ASSERT_TRUE(driver.typeText(page, ".titleErrorInput", "灌篮高手训练日常"));
  EXPECT_TRUE(textBecomes(".title-count", "8/30"));
  EXPECT_EQ(text(".title-error"), "");

  // Cover: the dialog opens, takes the third file input, and is confirmed.
  ASSERT_TRUE(driver.clickElement(page, ".upload-file.mp-upload"));
  // The mask stays in the document when the dialog is closed, so its hidden attribute is part of
  // the selector; the title's text alone would not tell whether the dialog is open. The check
  // after the confirmation uses the opposite selector.
  EXPECT_TRUE(textBecomes(".dialog-mask:not([hidden]) .dialog-title", "上传封面"));
  ASSERT_TRUE(driver.setUploadFile(page, 3, cover));
  EXPECT_TRUE(textBecomes(".dialog-tip", "封面已上传"));
  ASSERT_TRUE(driver.clickElement(page, ".button.positive-button"));
  EXPECT_TRUE(textBecomes(".dialog-mask[hidden] .dialog-title", "上传封面"));

  ASSERT_TRUE(driver.clickElement(page, ".abstract-main-textarea"));
  ASSERT_TRUE(driver.typeText(page, ".abstract-main-textarea", "篮球训练的日常记录"));

  // Categories: the entries are clicked directly, without opening the lists: 体育 is entry 5, and 篮球,
  // the second of 体育's entries, is entry 26 + 2.
  EXPECT_EQ(countWithText("div.select-list > ul > li"), 26);
  ASSERT_TRUE(driver.clickElement(page, "div.select-list > ul > li", 5));
  // Choosing a channel fills the second list with its nine categories, which now follow the first
  // 26 entries.
  EXPECT_EQ(countWithText("div.select-list > ul > li"), 26 + 9);
  EXPECT_EQ(text("#first-level .select-box"), "体育");
  // The list has closed again, yet its entries still have readable text; this is what makes
  // clicking without opening possible.
  EXPECT_EQ(text("#first-level .select-list.closed > ul > li", 5), "体育");
  ASSERT_TRUE(driver.clickElement(page, "div.select-list > ul > li", 28));
  EXPECT_EQ(text("#second-level .select-box"), "篮球");

  // The upload finishes: processing, then the success tip; only then is the button active.
  EXPECT_TRUE(textBecomes(".upload-tip.upload-success", "视频上传成功！", 3min));
  ASSERT_TRUE(textBecomes(".positive-button.active", "发布"));
  ASSERT_TRUE(driver.clickElement(page, ".positive-button.active"));
  // The page leaves the form by itself after a publication; the changed address is the sign to
  // wait for.
  ASSERT_TRUE(eventually([&] { return driver.getPageUrl(page) == firstPageUrl(); }));
  EXPECT_TRUE(textBecomes("tr.publication td", "灌篮高手训练日常"));

  // The ledger is read over a connection of its own, so the result is confirmed by what the server
  // stored and not by what the page shows.
  httplib::Client client("127.0.0.1", server->port());
  const auto ledger = nlohmann::json::parse(client.Get(PracticeServer::kLedgerPath)->body);
  // Must be fatal, because the lines below index the first entry.
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["nickname"], "球迷小王");
  EXPECT_EQ(ledger[0]["title"], "灌篮高手训练日常");
  EXPECT_EQ(ledger[0]["description"], "篮球训练的日常记录");
  EXPECT_EQ(ledger[0]["channel"], "体育");
  EXPECT_EQ(ledger[0]["category"], "篮球");
  EXPECT_EQ(ledger[0]["video"]["name"], "灌篮高手 训练日常.mp4");
  EXPECT_EQ(ledger[0]["video"]["size"], videoBytes.size());
  // Equal hashes show that the bytes arrived complete and in order, which the size alone does not.
  EXPECT_EQ(ledger[0]["video"]["sha256"], sha256OfFile(video));
  EXPECT_EQ(ledger[0]["cover"]["sha256"], sha256OfFile(cover));
}

TEST_F(PracticeBrowserTest, LoginSurvivesInTheBrowserProfile) {
  ASSERT_TRUE(launch());
  logIn("老用户");
  // The first browser has to be gone before the next launch, since one profile cannot serve two
  // running Chromium instances.
  ASSERT_TRUE(driver.closeAllBrowsers());
  ASSERT_TRUE(driver.listPages().empty());

  ASSERT_TRUE(launch());
  ASSERT_TRUE(driver.navigate(page, addVideoUrl()));
  ASSERT_TRUE(driver.waitPageLoaded(page));
  // No login is made in the second browser, so the name can only come from the cookie kept in the
  // profile.
  EXPECT_EQ(text(".user-name"), "老用户");
  EXPECT_EQ(text(".login-button"), "");
}

// Steps must not depend on the page's load event. The test therefore waits for the user name
// instead of calling waitPageLoaded, and then clicks as usual.
TEST_F(PracticeBrowserTest, PageThatNeverFinishesLoadingStillWorks) {
  auto options = server->options();
  options.neverFinishLoading = true;
  options.autoLogin = true;
  server->setOptions(options);
  ASSERT_TRUE(launch());
  ASSERT_TRUE(driver.navigate(page, addVideoUrl()));
  ASSERT_TRUE(textBecomes(".user-name", "练习号1"));
  // Gives a page that would finish after all the time to do so, before the state is read.
  std::this_thread::sleep_for(1500ms);
  const browser::CdpResult readyState = driver.evaluate(page, "document.readyState");
  // "interactive" means the document is parsed while something it refers to is still loading; a
  // finished page would say "complete".
  EXPECT_EQ(readyState.value, "interactive");
  EXPECT_TRUE(driver.clickElement(page, "div.select-list > ul > li", 1));
  EXPECT_EQ(text("#first-level .select-box"), "军事");
}

// ---- faults in the page's script ----------------------------------------------------------------------

class PracticeFaultsBrowserTest : public PracticeBrowserTest {
 protected:
  // Replaces the whole set of faults and keeps the server's other options. It affects pages loaded
  // afterwards, so tests navigate again after calling it.
  void setFaults(const std::string& list) {
    std::string error;
    const auto faults = parsePracticeFaults(list, error);
    ASSERT_TRUE(faults) << error;
    auto options = server->options();
    options.faults = *faults;
    server->setOptions(options);
  }
  // Tells an element that is out of the layout, "none", from one that is laid out but invisible.
  // The angle brackets in the fallback keep a failed evaluation apart from the CSS value.
  std::string display(const std::string& selector) {
    const browser::CdpResult r = driver.evaluate(
        page, "getComputedStyle(document.querySelector(" + nlohmann::json(selector).dump() + ")).display");
    return r.ok && r.value.is_string() ? r.value.get<std::string>() : "<none>";
  }
  // The server's draws for the next add-video load, read without a browser (the same seed draws the same).
  nlohmann::json nextPageFaults() {
    httplib::Client client("127.0.0.1", server->port());
    // Without the cookie the server would answer with the login page, so rememberCookie() has to
    // run first.
    client.set_default_headers({{"Cookie", cookie}});
    const std::string body = client.Get(PracticeServer::kAddVideoPath)->body;
    const std::string open = "<script type=\"application/json\" id=\"page-faults\">";
    const std::size_t start = body.find(open) + open.size();
    // The page carries its drawn faults as JSON in a script element; the text between the opening
    // tag and the next closing tag is parsed. Bad JSON gives a discarded value here instead of an
    // exception.
    return nlohmann::json::parse(body.substr(start, body.find("</script>", start) - start), nullptr, false);
  }
  // A login of the test's own, for the loads it makes besides the browser's.
  void rememberCookie() {
    httplib::Client client("127.0.0.1", server->port());
    auto login = client.Post("/practice/login", httplib::Params{{"nickname", "测试员"}});
    ASSERT_TRUE(login);
    const std::string header = login->get_header_value("Set-Cookie");
    // Keeps the name=value part in front of the first semicolon; the attributes behind it are not
    // sent back to a server.
    cookie = header.substr(0, header.find(';'));
  }
  // Goes through the whole form up to a ready publish button; `after` is told each step as it is done.
  void fillFormToPublish(const std::function<void(const std::string&)>& after) {
    // The material is named "fault", so this is also the title of the publication. The step
    // "publish" is not reported here, as the click is left to the caller.
    fillForm("fault", {}, after);
    ASSERT_TRUE(textBecomes(".positive-button.active", "发布"));
  }
  static int stepIndex(const std::string& step) {
    // The order in which the form reaches the steps; an unknown step gets 4, behind all of them.
    const std::vector<std::string> steps = {"loaded", "file", "cover", "publish"};
    return static_cast<int>(std::find(steps.begin(), steps.end(), step) - steps.begin());
  }
  int published() const { return static_cast<int>(server->publications().size()); }

  std::string cookie;
};

TEST_F(PracticeFaultsBrowserTest, HiddenListTakesClosedListsOutOfTheLayoutUntilOpened) {
  ASSERT_TRUE(launch());
  logIn("测试员");
  EXPECT_EQ(display("#first-level .select-list"), "block");  // without the fault: laid out, invisible

  setFaults("hidden-list=1");
  // The fault takes effect only with a fresh load; the page opened by logIn() was made without it.
  ASSERT_TRUE(driver.navigate(page, addVideoUrl()));
  ASSERT_TRUE(driver.waitPageLoaded(page));
  ASSERT_TRUE(textBecomes("#first-level .select-box", "请选择一级分类"));
  EXPECT_EQ(display("#first-level .select-list"), "none");
  EXPECT_EQ(display("#second-level .select-list"), "none");
  // An element with display "none" has no place on the page to click, so each list must be opened
  // through its box before an entry is chosen.
  ASSERT_TRUE(driver.clickElement(page, "#first-level .select-box"));
  EXPECT_TRUE(eventually([&] { return display("#first-level .select-list") == "block"; }));
  ASSERT_TRUE(driver.clickElement(page, "#first-level li", 5));
  EXPECT_EQ(text("#first-level .select-box"), "体育");
  // Choosing an entry closes the list, which takes it out of the layout again.
  EXPECT_EQ(display("#first-level .select-list"), "none");
  ASSERT_TRUE(driver.clickElement(page, "#second-level .select-box"));
  ASSERT_TRUE(driver.clickElement(page, "#second-level li", 2));
  EXPECT_EQ(text("#second-level .select-box"), "篮球");
}

// For each step, a seed whose first load opens its dialog there: nothing before the step, the dialog
// right after it, and the publication still goes out (the driver accepts every dialog).
TEST_F(PracticeFaultsBrowserTest, DialogOpensAnAlertOrAConfirmRightAfterItsStep) {
  // The map hands the steps out by name, "cover" first, not in the order of the form; each round
  // stands on its own, so this does not matter.
  const std::map<std::string, std::string> texts = {{"loaded", "欢迎使用搜狐号，请遵守平台内容规范"},
                                                    {"file", "视频正在上传，请勿关闭页面"},
                                                    {"cover", "封面已更换，是否继续编辑？"},
                                                    {"publish", "确定要发布这个视频吗？"}};
  ASSERT_TRUE(launch());
  logIn("测试员");
  rememberCookie();
  std::set<std::string> kinds;
  int expectedPublished = 0;
  for (const auto& text : texts) {
    // Named references, not a structured binding: clang before 16 cannot capture one in a lambda.
    const std::string& step = text.first;
    const std::string& message = text.second;
    SCOPED_TRACE(step);
    std::string seed;
    nlohmann::json drawn;
    // Tries seeds from 1 upwards, each with a load of the test's own, until one places the dialog
    // at the wanted step. No seed among the 199 means failure below.
    for (int s = 1; s < 200 && seed.empty(); ++s) {
      setFaults("dialog=1,seed=" + std::to_string(s));
      drawn = nextPageFaults();
      if (drawn["dialog"]["step"] == step) seed = std::to_string(s);
    }
    ASSERT_FALSE(seed.empty());
    kinds.insert(drawn["dialog"]["kind"].get<std::string>());
    setFaults("dialog=1,seed=" + seed);  // the browser's load draws what the test's load drew
    // A new browser for each round, so no dialog text of the previous one is left to be mistaken
    // for this round's. The login survives in the profile and need not be repeated.
    ASSERT_TRUE(driver.closeAllBrowsers());
    ASSERT_TRUE(launch());
    // Checks only the steps up to the wanted one: earlier steps must not have seen a dialog, the
    // wanted step must see it soon. Later steps are left out because the last text simply remains.
    fillFormToPublish([&](const std::string& done) {
      if (done == step) {
        EXPECT_TRUE(eventually([&] { return driver.lastDialogText(page).ends_with(message); }))
            << driver.lastDialogText(page);
      } else if (stepIndex(done) < stepIndex(step)) {
        EXPECT_EQ(driver.lastDialogText(page), "") << done;
      }
    });
    // The callback is not told about publishing, so the absence of a dialog before the click is
    // checked here.
    if (step == "publish") {
      EXPECT_EQ(driver.lastDialogText(page), "");
    }
    ASSERT_TRUE(driver.clickElement(page, ".positive-button.active"));
    // The server lives through all rounds and keeps its publications, so the expected number goes
    // from 1 to 4.
    ++expectedPublished;
    ASSERT_TRUE(eventually([&] { return published() == expectedPublished; }));
    // The same text after publishing shows that no other dialog followed. The driver puts the kind
    // and a colon in front of the message, which is why the message is compared at the end and the
    // kind at the start.
    EXPECT_TRUE(driver.lastDialogText(page).ends_with(message)) << driver.lastDialogText(page);
    EXPECT_TRUE(driver.lastDialogText(page).starts_with(drawn["dialog"]["kind"].get<std::string>() + ":"));
  }
  EXPECT_EQ(kinds.size(), 2u) << "alerts and confirms both";
}

TEST_F(PracticeFaultsBrowserTest, PublishClicksPublishOnlyAtTheNthClickAndQueryFollowsThePublication) {
  ASSERT_TRUE(launch());
  logIn("测试员");
  // The third click is the first that publishes, and the page then opened carries the
  // publication's number in its address.
  setFaults("publish-clicks=3,query=1");
  fillFormToPublish([](const std::string&) {});
  for (int click = 1; click <= 2; ++click) {
    ASSERT_TRUE(driver.clickElement(page, ".positive-button.active"));
    // Nothing visible marks a click that was swallowed, so a publication sent by mistake is given
    // a second to show up.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(published(), 0) << click;
    EXPECT_EQ(driver.getPageUrl(page).value(), addVideoUrl());
    EXPECT_EQ(text(".positive-button.active"), "发布");
  }
  ASSERT_TRUE(driver.clickElement(page, ".positive-button.active"));
  ASSERT_TRUE(eventually([&] { return published() == 1; }));
  // The number is taken from the server's record, so the address must name this very publication.
  const std::string expected =
      firstPageUrl() + "?from=publish&id=" + std::to_string(server->publications()[0].id);
  EXPECT_TRUE(eventually([&] { return driver.getPageUrl(page).value() == expected; }))
      << driver.getPageUrl(page).value();
  EXPECT_TRUE(textBecomes("tr.publication td", "fault"));
}

// The verification replaces the content under an unchanged address, so it can be told only from
// what the page shows. Reloading brings it back; only the slider clears it.
TEST_F(PracticeFaultsBrowserTest, VerificationPageGoesAwayOnceThePersonMovesTheSlider) {
  ASSERT_TRUE(launch());
  logIn("测试员");
  setFaults("verify=1");
  ASSERT_TRUE(driver.navigate(page, addVideoUrl()));
  ASSERT_TRUE(driver.waitPageLoaded(page));
  EXPECT_TRUE(textBecomes("h1", "安全验证"));
  EXPECT_EQ(text(".verify-hint"), "请拖动滑块完成拼图验证");
  EXPECT_EQ(driver.getPageUrl(page).value(), addVideoUrl());
  EXPECT_EQ(text(".user-name"), "");
  ASSERT_TRUE(driver.reloadPage(page));  // reloading alone does not help
  ASSERT_TRUE(driver.waitPageLoaded(page));
  EXPECT_TRUE(textBecomes("h1", "安全验证"));

  ASSERT_TRUE(driver.clickElement(page, ".slider-knob"));
  // The login was kept throughout: after the slider the same address shows the user and the form
  // again.
  EXPECT_TRUE(textBecomes(".user-name", "测试员"));
  EXPECT_EQ(driver.getPageUrl(page).value(), addVideoUrl());
  EXPECT_NE(driver.getPageHtml(page).value().find("拖拽视频"), std::string::npos);
}

// ---- the "today" variant: the first addresses lead to today's pages, the elements are today's, and the
// page itself holds back titles outside 5 to 72 characters ---------------------------------------------

std::string characters(int n) {
  // Appends whole characters, so n is what the page counts and not the length in bytes: 72
  // characters take 216 bytes in UTF-8.
  std::string text;
  for (int i = 0; i < n; ++i) text += "字";
  return text;
}

// Runs on the same server switched to the "today" pages, with automatic login, so its tests start
// with an open browser and do not call logIn().
class TodayVariantBrowserTest : public PracticeBrowserTest {
 protected:
  void SetUp() override {
    PracticeBrowserTest::SetUp();
    // A skip or a fatal failure in the base class returns only from its own SetUp; without this
    // check the lines below would use a server that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    auto options = server->options();
    options.autoLogin = true;
    options.pageVariant = "today";
    server->setOptions(options);
    ASSERT_TRUE(launch());
  }

  std::string url(const char* path) const { return server->baseUrl() + path; }
  bool urlBecomes(const std::string& expected) {
    return eventually([&] { return driver.getPageUrl(page).value() == expected; }, 2min);
  }
  // The page's answer to a script expression that gives true or false.
  bool holds(const std::string& expression) {
    const browser::CdpResult r = driver.evaluate(page, expression);
    // Only a JSON true counts, so a failed script or a value of another type reads as false.
    return r.ok && r.value == true;
  }
  bool present(const std::string& selector) {
    return holds("document.querySelector(" + nlohmann::json(selector).dump() + ") !== null");
  }
  void retypeTitle(const std::string& title) {
    // The old text is cleared first because typing adds to what is there; the typing itself then
    // makes the page check the title again.
    ASSERT_TRUE(driver.setElementValue(page, "input.titleErrorInput", ""));
    ASSERT_TRUE(driver.typeText(page, "input.titleErrorInput", title));
  }
};

TEST_F(TodayVariantBrowserTest, FirstAddressesLeadThroughTheLoginPageToTodaysPagesAndElements) {
  // Not logged in: the first address, today's address, the login page, which logs in and goes back.
  ASSERT_TRUE(driver.navigate(page, url(PracticeServer::kAddVideoPath)));
  // The address changes more than once on the way, through today's address and the login page, so
  // the final one is waited for rather than read at once.
  ASSERT_TRUE(urlBecomes(url(PracticeServer::kTodayAddVideoPath)));
  ASSERT_TRUE(textBecomes(".user-info .name", "练习号1"));
  ASSERT_TRUE(driver.waitPageLoaded(page));
  // The user name sits in a different element here, and the one that logIn() relies on is absent.
  EXPECT_EQ(text(".user-name"), "");
  EXPECT_NE(driver.getPageHtml(page).value().find("拖拽视频"), std::string::npos);

  for (const char* selector :
       {"input.titleErrorInput[placeholder=\"请输入标题（5-72字）\"]",
        "input.chunkUploader-input[type=file][name=video]", "li.publish-report-btn.positive-button",
        "textarea.abstract-main-textarea[placeholder*=\"视频描述\"]", "div.cover-button .upload-file",
        "div.select-list > ul > li", "strong"})
    EXPECT_TRUE(present(selector)) << selector;
  for (const char* selector : {".user-name", ".upload-file.mp-upload", ".publish-button", ".video-input"})
    EXPECT_FALSE(present(selector)) << selector;
  // Uploads address file inputs by position, so the video's input must remain the first one in
  // this variant too.
  EXPECT_TRUE(holds("document.querySelectorAll('input[type=file]')[0].matches('.chunkUploader-input')"));

  ASSERT_TRUE(driver.navigate(page, url(PracticeServer::kFirstPagePath)));
  ASSERT_TRUE(urlBecomes(url(PracticeServer::kTodayFirstPagePath)));
  EXPECT_TRUE(textBecomes(".user-info .name", "练习号1"));
}

TEST_F(TodayVariantBrowserTest, PageHoldsBackTitlesOutsideItsRangeAndPublishesIntoTheLedger) {
  // Everything but the title is ready; the file's own title, "day1", is one character short.
  fillForm("day1", {"div.cover-button .upload-file", "textarea.abstract-main-textarea"},
           [](const std::string&) {});
  // The title taken from "day1.mp4" has four characters, below the lower limit of five, so the
  // form is complete and still not publishable.
  EXPECT_TRUE(textBecomes(".title-error", "标题不能少于5个字"));
  EXPECT_EQ(text(".title-count"), "4/72");
  EXPECT_EQ(text("li.publish-report-btn.positive-button.active"), "");

  struct Case {
    int chars;
    std::string error;
  };
  // The nearest forbidden lengths on both sides of the range from 5 to 72. Going from too short to
  // too long and back also shows that the message follows the latest title.
  for (const Case& c : {Case{73, "标题不能超过72个字"}, Case{4, "标题不能少于5个字"}}) {
    retypeTitle(characters(c.chars));
    EXPECT_TRUE(textBecomes(".title-error", c.error)) << c.chars;
    EXPECT_TRUE(textBecomes(".title-count", std::to_string(c.chars) + "/72"));
    EXPECT_EQ(text("li.publish-report-btn.positive-button.active"), "") << c.chars;
  }
  // A click on the inactive button publishes nothing.
  ASSERT_TRUE(driver.clickElement(page, "li.publish-report-btn"));
  // A refused click leaves no sign to wait for, so a wrong publication gets a second to arrive
  // before the ledger is checked.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(server->publications().empty());

  // The longest title allowed: the error must vanish and the button become active without any
  // other change to the form.
  retypeTitle(characters(72));
  ASSERT_TRUE(textBecomes("li.publish-report-btn.positive-button.active", "发布"));
  EXPECT_EQ(text(".title-error"), "");
  ASSERT_TRUE(driver.clickElement(page, "li.publish-report-btn.positive-button.active"));
  ASSERT_TRUE(urlBecomes(url(PracticeServer::kTodayFirstPagePath)));
  // Fatal if not exactly one, since the next lines read the first entry; it also confirms that the
  // earlier click on the inactive button was not published late.
  ASSERT_EQ(server->publications().size(), 1u);
  EXPECT_EQ(server->publications()[0].title, characters(72));
  EXPECT_EQ(server->publications()[0].nickname, "练习号1");
  EXPECT_EQ(server->publications()[0].video.name, "day1.mp4");
  EXPECT_TRUE(textBecomes("tr.publication td", characters(72)));
}

}  // namespace
}  // namespace vidrella::practice
