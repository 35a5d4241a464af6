#pragma once
// One account's publication with the scripted browser in virtual time: the real window model, run
// board, account files in a temporary run folder, login setup and publish session.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accounts/account_files.h"
#include "common/clock.h"
#include "form/form_model.h"
#include "publish/login_setup.h"
#include "publish/publish_session.h"
#include "run/account_turn.h"
#include "run/run_board.h"
#include "run/run_controls.h"
#include "run/turn_timing.h"
#include "scripted_browser_driver.h"
#include "temp_dir.h"
#include "virtual_clock.h"

namespace vidrella::publish::testing {

inline constexpr const char* kBase = "http://127.0.0.1:8000";

class PublishFixture : public ::testing::Test {
 protected:
  PublishFixture() {
    accounts::AccountFiles(dir_.path()).create({"自动获取", dir_.file("m"), "101"});
    int row = form_.addRow();
    form_.setCell(row, run::columns::kNickname, "自动获取");
    form_.setCell(row, run::columns::kAccountId, "101");
    // The scripted driver finds every selector it is not told about; the login form is on no page, and
    // the page is the one the built-in profile first knew: the later entries of its lists match nothing.
    driver_.script("getElementText", PlatformProfile{}.loginForm.front(), {"!element not found"});
    PlatformProfile profile;
    for (const NamedSelectors& named : selectorLists(profile))
      for (std::size_t at = 1; at < named.selectors.size(); ++at)
        for (std::string_view operation : {"getElementText", "clickElement", "typeText", "setElementValue"})
          driver_.script(operation, named.selectors[at], {"!element not found"});
    driver_.onCall([this](const browser::ScriptedBrowserDriver::Call& call) {
      trace_.push_back(describe(call));
      if (followAddresses_) followAddress(call);
      if (alsoOnCall_) alsoOnCall_(call);
    });
  }

  // The page's address as a browser would have it: where it was launched or sent, and after a click of
  // the publish button `addressAfterPublish_`.
  void followAddress(const browser::ScriptedBrowserDriver::Call& call) {
    if ((call.operation == "launchBrowser" || call.operation == "navigate") && !call.args.empty())
      driver_.script("getPageUrl", {call.args.front()});
    if (call.operation == "clickElement" && !call.args.empty() &&
        call.args.front() == ".positive-button.active")
      driver_.script("getPageUrl", {addressAfterPublish_});
  }

  // "operation(first argument)@seconds since the fixture began".
  std::string describe(const browser::ScriptedBrowserDriver::Call& call) const {
    double at = std::chrono::duration<double>(clock_.now() - Clock::TimePoint{}).count();
    std::string text = call.operation + "(" + (call.args.empty() ? "" : call.args.front()) + ")";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "@%g", at);
    return text + seconds;
  }

  std::string video(std::string_view name, bool withCover = true) {
    std::string path = dir_.write("m/" + std::string(name) + ".mp4", "video");
    if (withCover) dir_.write("m/" + std::string(name) + ".jpg", "jpeg");
    return path;
  }

  // The page of a logged-in account with quota 3, whose upload finishes at once.
  void scriptReadyPage() {
    driver_.script("getPageHtml", {"<div>拖拽视频到此处</div>"});
    driver_.script("getElementText", ".user-name", {"灰鹭"});
    driver_.script("getElementText", "strong", {" 3 "});
    driver_.script("getElementText", ".percent", {"文件处理中..."});
  }

  run::PublishOutcome publish(const std::string& path) { return publish(path, turn_); }
  run::PublishOutcome publish(const std::string& path, run::AccountTurn& turn) {
    run::GiveUpCheck giveUp(turn, driver_, stop_.get_token());
    run::Attempt attempt{turn, path, [&giveUp] { return giveUp(); }, stop_.get_token(),
                         [this] {
                           ++submittingNotes_;
                           return std::string();
                         }};
    return session_.publish(attempt, board_);
  }

  std::string accountNickname() const {
    return accounts::AccountFiles::readForList({dir_.file("data/list/101.json"), "101"}).nickname;
  }

  std::vector<std::string> operations() const {
    std::vector<std::string> names;
    for (const auto& call : driver_.calls())
      names.push_back(call.operation + " " + (call.args.empty() ? "" : call.args.front()));
    return names;
  }

  vidrella::testing::TempDir dir_;
  form::FormModel form_;
  VirtualClock clock_;
  browser::ScriptedBrowserDriver driver_;
  std::vector<std::string> trace_;
  // Whether getPageUrl follows the page's navigation (off: the test scripts it itself).
  bool followAddresses_ = true;
  std::string addressAfterPublish_ = std::string(kBase) + "/mpfe/v3/main/first/page";
  std::function<void(const browser::ScriptedBrowserDriver::Call&)> alsoOnCall_;
  std::vector<std::string> tellings_;
  int submittingNotes_ = 0;  // how often the attempt told that the first click of the button is next
  LoginSetup login_{{driver_, clock_, dir_.path(), PlatformAddress{kBase}, ScreenSize{1280, 800},
                     [this](std::string_view text) { tellings_.emplace_back(text); }}};
  PublishSession session_{{form_, driver_, clock_, login_, PlatformAddress{kBase}, dir_.path()}};
  run::RunBoard board_{form_, nullptr};
  run::AccountTurn turn_{"101", 1, 0};
  std::stop_source stop_;
};

}  // namespace vidrella::publish::testing
