// The run's settings as the adapter reads them from the window: the design's defaults, each control
// into its own value, and the values a run derives from them.

#include "run/run_settings.h"

#include <gtest/gtest.h>

#include "run/material_picker.h"
#include "run/run_controls.h"

namespace vidrella::run {
namespace {

namespace ctl = controls;

TEST(RunSettings, TheDesignsDefaults) {
  form::FormModel form;
  RunSettings s = runSettingsOf(form);
  EXPECT_TRUE(s.switchAccounts);
  EXPECT_EQ(s.videosPerAccount, 3);
  EXPECT_EQ(s.attemptsPerTurn(), 3);
  EXPECT_EQ(s.videoInterval, 80);
  EXPECT_EQ(s.videoIntervalText, "80");
  EXPECT_FALSE(s.accountIntervalOn);
  EXPECT_EQ(s.accountInterval, 80);
  EXPECT_TRUE(s.loop);
  EXPECT_EQ(s.loopInterval, 80);
  EXPECT_EQ(s.giveUpLimit(), 300);
  EXPECT_FALSE(s.forbiddenHoursOn);
  EXPECT_EQ(s.forbiddenHours, "1点2点13点14点");
  EXPECT_EQ(s.accountPosition, 1);
}

// Each control reaches its own value, and nothing else: a name read wrong would leave the default.
TEST(RunSettings, EachControlReachesItsValue) {
  struct Case {
    std::string_view control;
    std::string text;
    std::function<long long(const RunSettings&)> value;
    long long expected;
  };
  const Case cases[] = {
      {ctl::kVideosPerAccount, "7个", [](const RunSettings& s) { return s.videosPerAccount; }, 7},
      {ctl::kVideoInterval, "45秒", [](const RunSettings& s) { return s.videoInterval; }, 45},
      {ctl::kAccountInterval, "12", [](const RunSettings& s) { return s.accountInterval; }, 12},
      {ctl::kLoopInterval, "x", [](const RunSettings& s) { return s.loopInterval; }, 0},
      {ctl::kGiveUpSeconds, "90", [](const RunSettings& s) { return s.giveUpSeconds; }, 90},
      {ctl::kAccountPosition, "4", [](const RunSettings& s) { return s.accountPosition; }, 4},
      {ctl::kParallelTurns, "5", [](const RunSettings& s) { return s.parallelTurns; }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control));
    form::FormModel form;
    form.setText(c.control, c.text);
    EXPECT_EQ(c.value(runSettingsOf(form)), c.expected);
  }

  form::FormModel form;
  form.setText(ctl::kVideoInterval, "045 秒");
  form.setText(ctl::kForbiddenHours, "3点");
  form.setText(ctl::kBrowserGrid, "  http://127.0.0.1:4444 ");
  form.setText(material_controls::kUsedFolder, "/v/used");
  form.setChecked(ctl::kSwitchAccounts, false);
  form.setChecked(ctl::kAccountIntervalOn, true);
  form.setChecked(ctl::kLoop, false);
  form.setChecked(ctl::kGiveUpOn, false);
  form.setChecked(ctl::kForbiddenHoursOn, true);
  form.setChecked(material_controls::kDisposeDelete, true);
  RunSettings s = runSettingsOf(form);
  EXPECT_EQ(s.videoIntervalText, "045 秒") << "as typed";
  EXPECT_EQ(s.videoInterval, 45);
  EXPECT_EQ(s.forbiddenHours, "3点");
  EXPECT_EQ(s.browserGrid, "http://127.0.0.1:4444");
  EXPECT_EQ(s.usedFolder, "/v/used");
  EXPECT_FALSE(s.switchAccounts);
  EXPECT_TRUE(s.accountIntervalOn);
  EXPECT_FALSE(s.loop);
  EXPECT_FALSE(s.giveUpOn);
  EXPECT_TRUE(s.forbiddenHoursOn);
  EXPECT_EQ(s.disposal, Disposal::Delete);
  form.setChecked(material_controls::kDisposeMove, true);
  EXPECT_EQ(runSettingsOf(form).disposal, Disposal::Move);
}

TEST(RunSettings, WhatTheRunDerives) {
  struct Case {
    bool switchAccounts;
    long long videosPerAccount;
    int attempts;
  };
  for (const Case& c : {Case{true, 3, 3}, Case{true, 0, 0}, Case{false, 0, 1}, Case{false, 9, 1},
                        Case{true, 1LL << 40, 1 << 30}}) {
    RunSettings s;
    s.switchAccounts = c.switchAccounts;
    s.videosPerAccount = c.videosPerAccount;
    EXPECT_EQ(s.attemptsPerTurn(), c.attempts) << c.switchAccounts << " " << c.videosPerAccount;
  }

  RunSettings s;
  s.giveUpOn = true;
  s.giveUpSeconds = 1LL << 40;
  EXPECT_EQ(s.giveUpLimit(), INT_MAX);
  s.giveUpOn = false;
  EXPECT_EQ(s.giveUpLimit(), 0) << "off: never given up";

  for (auto [asked, turns] :
       {std::pair{0LL, std::optional<int>(1)}, std::pair{1LL, std::optional<int>(1)},
        std::pair{16LL, std::optional<int>(16)}, std::pair{17LL, std::optional<int>()}}) {
    s.parallelTurns = asked;
    EXPECT_EQ(s.turnsAtOnce(), turns) << asked;
  }
}

}  // namespace
}  // namespace vidrella::run
