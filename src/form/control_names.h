#pragma once
// The names of the window's controls that the shell's code acts on (the design table holds them all).
// Buttons carry their design names: a number, or a purpose after "按钮_".

#include <string_view>

namespace vidrella::form::names {

inline constexpr std::string_view kStart = "开始";                  // start or stop a run
inline constexpr std::string_view kRestart = "按钮1";               // "重启软件"
inline constexpr std::string_view kClose = "按钮26";                // "关闭软件"
inline constexpr std::string_view kSaveSettings = "按钮_保存账号";  // "保存设置"
inline constexpr std::string_view kRecommendedSettings = "按钮3";   // the author's settings
inline constexpr std::string_view kRefreshCategories = "按钮4";     // "刷新分类"
inline constexpr std::string_view kChooseMaterialFolder = "按钮8";  // folder chooser
inline constexpr std::string_view kBrowserVersion = "按钮11";       // browser version details
inline constexpr std::string_view kLoginSetup = "按钮14";           // "配置登陆此账号"
inline constexpr std::string_view kReloadAccounts = "按钮_读取所有账号";
inline constexpr std::string_view kDeleteAccount = "按钮_删除本账号";
inline constexpr std::string_view kModifyAccount = "按钮_修改账号信息";
inline constexpr std::string_view kRunFolderLabel = "标签15";  // opens the run folder
inline constexpr std::string_view kCoverFolder = "编辑框_随机封面目录";
inline constexpr std::string_view kAccountIdEdit = "编辑框_账号标识";

}  // namespace vidrella::form::names

// Columns of the account list (超级列表框1).
namespace vidrella::form::columns {

inline constexpr int kNumber = 0;
inline constexpr int kNickname = 1;
inline constexpr int kMaterialFolder = 2;
inline constexpr int kAccountId = 3;
inline constexpr int kStatus = 4;
inline constexpr int kPublishing = 5;
inline constexpr int kPublishedToday = 6;
inline constexpr int kHomePage = 7;
inline constexpr int kProxy = 18;  // the account's proxy, password masked
// The account file's own times of the publishing plan, as written.
inline constexpr int kPlanTimes = 19;
// The account's next planned publication ("18:00", "今日已满", "无素材"); empty outside plan mode.
inline constexpr int kNextPublication = 20;

}  // namespace vidrella::form::columns
