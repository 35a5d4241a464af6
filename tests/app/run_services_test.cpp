// The run's services with the scripted browser: login setups of several accounts run side by side, the
// health check is refused while a run is on, and a run whose journal cannot be written stops before any
// upload.

#include "app/run_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/account_files.h"
#include "eventually.h"
#include "local_http_server.h"
#include "notify/notify_settings.h"
#include "run/run_controls.h"
#include "scripted_browser_driver.h"
#include "temp_dir.h"

namespace vidrella::app {
namespace {

// The run's printed lines, as the headless run prints them.
class PrintedLines : public run::RunLog {
 public:
  void line(std::string_view cacheId, std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(cacheId) + " " + std::string(text));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RunServicesTest : public ::testing::Test {
 protected:
  RunServicesTest() {
    for (std::string id : {"101", "102"}) {
      accounts::AccountFiles(dir_.path()).create({"自动获取", dir_.file("m" + id), id});
      int row = model_.addRow();
      model_.setCell(row, run::columns::kNickname, "自动获取");
      model_.setCell(row, run::columns::kAccountId, id);
    }
    driver_.script("getElementText", ".user-name", {"灰鹭"});  // the page never shows its marker
  }

  std::string nickname(const std::string& id) const {
    return model_.cellOfRow(run::columns::kAccountId, id, run::columns::kNickname).value_or("?");
  }

  vidrella::testing::TempDir dir_;
  form::FormModel model_;
  browser::ScriptedBrowserDriver driver_;
  std::vector<std::string> tellings_;
  std::mutex tellingsMutex_;
  RunServices services_{{model_, driver_, dir_.path(), 0.05,
                         publish::PlatformAddress{"http://127.0.0.1:8000"}, publish::ScreenSize{}, nullptr,
                         [this](std::string_view text) {
                           std::lock_guard lock(tellingsMutex_);
                           tellings_.emplace_back(text);
                         }}};
};

TEST_F(RunServicesTest, TwoLoginSetupsBothReadTheirNicknames) {
  services_.startLoginSetup("101");  // still waiting for its page when the second one starts
  services_.startLoginSetup("102");
  // The row is written before the account file, so both are waited for.
  auto stored = [this](const std::string& id) {
    return accounts::AccountFiles::readForList({dir_.file("data/list/" + id + ".json"), id}).nickname;
  };
  EXPECT_TRUE(vidrella::testing::eventually(
      [&] {
        return nickname("101") == "灰鹭" && nickname("102") == "灰鹭" && stored("101") == "灰鹭" &&
               stored("102") == "灰鹭";
      },
      std::chrono::minutes(2)))
      << nickname("101") << " " << nickname("102") << " " << stored("101") << " " << stored("102");
}

// A run's turns own their accounts' browsers and 状态 cells: the check would close the one and overwrite
// the other.
TEST_F(RunServicesTest, HealthCheckIsRefusedWhileARunIsOn) {
  model_.setChecked(run::controls::kLoop, true);  // the run goes on until it is stopped
  services_.controller().toggle();
  ASSERT_TRUE(services_.controller().running());
  bool told = false;
  EXPECT_FALSE(services_.startHealthCheck([&](const auto&) { told = true; }));
  services_.controller().toggle();
  services_.controller().waitForWorker();
  EXPECT_FALSE(told);
  std::lock_guard lock(tellingsMutex_);
  EXPECT_EQ(tellings_, std::vector<std::string>{std::string(kNoHealthCheckDuringRun)});
  EXPECT_TRUE(driver_.callsOf("launchBrowser").empty());
}

// A file stands where the logs folder should be, so no record can be written (also as root, whom a
// read-only folder would not stop). The account's page is ready for a video, yet none is handed over:
// the run stops as a stop does, the account's status, the printed line, the operator's message and a
// webhook say why, and the video stays in its folder.
TEST(RunServicesJournal, AJournalThatCannotBeWrittenStopsTheRunBeforeAnyUpload) {
  vidrella::testing::TempDir dir;
  form::FormModel model;
  browser::ScriptedBrowserDriver driver;
  accounts::AccountFiles(dir.path()).create({"灰鹭", dir.file("m"), "101"});
  int row = model.addRow();
  model.setCell(row, run::columns::kNickname, "灰鹭");
  model.setCell(row, run::columns::kMaterialFolder, dir.file("m"));
  model.setCell(row, run::columns::kAccountId, "101");
  std::string video = dir.write("m/day1.mp4", "video");
  dir.write("m/day1.jpg", "jpeg");
  std::string logs = dir.write("logs", "not a folder");
  const std::string base = "http://127.0.0.1:8000";
  driver.script("getElementText", publish::PlatformProfile{}.loginForm.front(), {"!element not found"});
  driver.script("getPageUrl", {base + "/mpfe/v3/main/news/addvideo"});
  driver.script("getPageHtml", {"<div>拖拽视频到此处</div>"});
  driver.script("getElementText", ".user-name", {"灰鹭"});
  driver.script("getElementText", "strong", {" 3 "});
  driver.script("getElementText", ".percent", {"文件处理中..."});

  std::mutex mutex;
  std::vector<std::string> hooked;
  vidrella::testing::LocalHttpServer webhook;
  webhook.server().Post("/hook", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    hooked.push_back(req.body);
    res.set_content("{}", "application/json");
  });
  ASSERT_GT(webhook.start(), 0);
  model.setText(notify::kAddressEdit, webhook.url("/hook"));
  auto hookedKind = [&](std::string_view kind) {
    std::lock_guard lock(mutex);
    for (const std::string& body : hooked)
      if (nlohmann::json::parse(body, nullptr, false).value("event", "") == kind) return body;
    return std::string();
  };

  PrintedLines printed;
  std::vector<std::string> told;
  {
    RunServices services{{model, driver, dir.path(), 0.05, publish::PlatformAddress{base},
                          publish::ScreenSize{}, &printed, [&](std::string_view text) {
                            std::lock_guard lock(mutex);
                            told.emplace_back(text);
                          }}};
    services.controller().toggle();
    ASSERT_TRUE(vidrella::testing::eventually([&] { return !services.controller().running(); },
                                              std::chrono::minutes(3)));
    services.controller().waitForWorker();
    EXPECT_EQ(model.text(run::controls::kStartButton), "开始") << "stopped as a stop does";
    EXPECT_TRUE(vidrella::testing::eventually([&] { return !hookedKind("record_not_written").empty(); },
                                              std::chrono::minutes(2)));
  }
  EXPECT_TRUE(driver.callsOf("setUploadFile").empty());
  EXPECT_TRUE(dir.exists("m/day1.mp4"));
  std::string status = model.cellOfRow(run::columns::kAccountId, "101", run::columns::kStatus).value_or("");
  EXPECT_THAT(status, ::testing::StartsWith("运行记录无法写入（磁盘已满？）："));
  EXPECT_THAT(status, ::testing::HasSubstr(logs));
  EXPECT_THAT(status, ::testing::EndsWith("，已停止发布"));
  EXPECT_THAT(printed.lines(), ::testing::Contains("101 " + status));
  EXPECT_THAT(hookedKind("record_not_written"), ::testing::HasSubstr("运行记录无法写入"));
  std::lock_guard lock(mutex);
  EXPECT_THAT(told, ::testing::Contains(status));
}

// An account file's own plan members: read as they stand, a number as its digits; a refused one names
// the file and the member; a file that cannot be read says so.
TEST(AccountPlanMembers, ReadFromTheAccountFileOrRefusedWithTheMemberNamed) {
  vidrella::testing::TempDir dir;
  struct Case {
    const char* file;
    const char* times;
    const char* cap;
    const char* problemHolds;  // "" none
  } cases[] = {
      {R"({"缓存id":"100"})", "", "", ""},
      {R"({"缓存id":"100","发布时段":"08:00 20:00","每日上限":1})", "08:00 20:00", "1", ""},
      {R"({"缓存id":"100","每日上限":"2"})", "", "2", ""},
      {R"({"缓存id":"100","发布时段":"8点"})", "", "", "发布时段"},
      {R"({"缓存id":"100","每日上限":-1})", "", "", "每日上限"},
      {R"({"缓存id":"100","每日上限":"两个"})", "", "", "100.json"},
      {R"(not json)", "", "", "账号文件无法读取"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dir.write("data/list/100.json", c.file);
    std::string problem;
    run::AccountPlanMembers members = accountPlanMembers(dir.path(), "100", problem);
    EXPECT_EQ(members.times, c.times);
    EXPECT_EQ(members.dailyCap, c.cap);
    if (*c.problemHolds)
      EXPECT_NE(problem.find(c.problemHolds), std::string::npos) << problem;
    else
      EXPECT_EQ(problem, "");
  }
}

}  // namespace
}  // namespace vidrella::app
