#pragma once
// The settings of a run as typed values. One adapter reads them from the window's controls; the run
// asks it at the moment it needs a value, so a setting changed meanwhile counts from then on, and the
// give-up limit is copied at the press of the toggle that starts the run.

#include <optional>
#include <string>

#include "form/form_model.h"
#include "run/publish_plan.h"

namespace vidrella::run {

// What happens to a published video: deleted, or moved to the used-material folder.
enum class Disposal { Delete, Move };

struct RunSettings {
  bool switchAccounts = false;         // 选择框_切换账号
  long long videosPerAccount = 0;      // 编辑框_单账号上传
  long long videoInterval = 0;         // 编辑框_视频间隔, seconds
  std::string videoIntervalText;       // 编辑框_视频间隔 as typed
  bool accountIntervalOn = false;      // 选择框_2账号间隔
  long long accountInterval = 0;       // 编辑框_账号间隔, seconds
  bool loop = false;                   // 选择框_自动循环
  long long loopInterval = 0;          // 编辑框_循环间隔, seconds
  bool giveUpOn = false;               // 选择框_自动放弃
  long long giveUpSeconds = 0;         // 放弃秒
  bool forbiddenHoursOn = false;       // 选择框_禁止指定时间
  std::string forbiddenHours;          // 编辑框_禁止指定时间, e.g. "1点2点13点14点"
  long long accountPosition = 0;       // 编辑框_账号序列, 1-based
  long long parallelTurns = 0;         // 编辑框_并行账号数
  std::string browserGrid;             // 编辑框_浏览器网格, trimmed: "" for browsers on this machine
  Disposal disposal = Disposal::Move;  // 单选框_删除 / 单选框_移动
  std::string usedFolder;              // 编辑框_使用过视频目录
  bool planOn = false;                 // 选择框_按计划发布
  PlanTexts plan;  // 编辑框_发布时段, 编辑框_每日上限, 编辑框_随机偏移

  // The attempts of one account's turn: videosPerAccount when switchAccounts is on, else one.
  int attemptsPerTurn() const;
  // The limit a video may take, 0 for none (give-up off).
  int giveUpLimit() const;
  // The turns to run at once (no number: 1); nullopt above kMostParallelTurns.
  std::optional<int> turnsAtOnce() const;
};

// Numbers are the leading decimal digits of an edit box (0 without any).
RunSettings runSettingsOf(const form::FormModel& form);

// The most account turns that may run at once.
inline constexpr int kMostParallelTurns = 16;

}  // namespace vidrella::run
