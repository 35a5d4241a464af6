#pragma once
// Names of the window's controls and list columns that a run reads and writes.

#include <string_view>

#include "form/control_names.h"

namespace vidrella::run::controls {

inline constexpr std::string_view kStartButton = "开始";
inline constexpr std::string_view kSwitchAccounts = "选择框_切换账号";
inline constexpr std::string_view kVideosPerAccount = "编辑框_单账号上传";
inline constexpr std::string_view kVideoInterval = "编辑框_视频间隔";
inline constexpr std::string_view kAccountIntervalOn = "选择框_2账号间隔";
inline constexpr std::string_view kAccountInterval = "编辑框_账号间隔";
inline constexpr std::string_view kLoop = "选择框_自动循环";
inline constexpr std::string_view kLoopInterval = "编辑框_循环间隔";
inline constexpr std::string_view kGiveUpOn = "选择框_自动放弃";
inline constexpr std::string_view kGiveUpSeconds = "放弃秒";
inline constexpr std::string_view kForbiddenHoursOn = "选择框_禁止指定时间";
inline constexpr std::string_view kForbiddenHours = "编辑框_禁止指定时间";
inline constexpr std::string_view kAccountPosition = "编辑框_账号序列";
inline constexpr std::string_view kParallelTurns = "编辑框_并行账号数";
// Empty: account browsers run on this machine; otherwise the Selenium Grid they run on.
inline constexpr std::string_view kBrowserGrid = "编辑框_浏览器网格";
inline constexpr std::string_view kListGroup = "分组框6";
inline constexpr std::string_view kControlGroup = "分组框_控制";

inline constexpr std::string_view kStartCaption = "开始";
inline constexpr std::string_view kStopCaption = "停止";

}  // namespace vidrella::run::controls

namespace vidrella::run {
namespace columns = form::columns;
}  // namespace vidrella::run

namespace vidrella::run::controls {

// The publishing plan (page 发布计划).
inline constexpr std::string_view kPlanOn = "选择框_按计划发布";
inline constexpr std::string_view kPlanTimes = "编辑框_发布时段";
inline constexpr std::string_view kPlanDailyCap = "编辑框_每日上限";
inline constexpr std::string_view kPlanOffset = "编辑框_随机偏移";

}  // namespace vidrella::run::controls
