#pragma once
// The account menu "账号管理" that a right-click on the account list pops up: its items in order, the
// command each one stands for, and whether it can act on the list as it is now.

#include <string>
#include <vector>

namespace vidrella::accounts {

enum class AccountMenuCommand {
  AddAccount,         // "添加账号"
  DeleteSelected,     // "删除此账号"
  ClearAll,           // "清空账号列表"
  LoginSetup,         // "配置登陆此账号" (the login setup, not the account store)
  MoveToBottom,       // "此项移动到最底部"
  OpenProfileFolder,  // "打开此账号缓存目录"
  OpenHomePage,       // "打开作者主页"
  CheckAllAccounts,   // "检查所有账号" (the health check, not the account store)
  OpenReport,         // "打开发布报告" (the report page, not the account store)
};

struct AccountMenuItem {
  AccountMenuCommand command;
  std::string text;
  bool enabled = true;
  bool operator==(const AccountMenuItem&) const = default;
};

using AccountMenu = std::vector<AccountMenuItem>;

}  // namespace vidrella::accounts
