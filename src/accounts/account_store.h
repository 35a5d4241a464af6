#pragma once
// The account list and the commands on it. The list of the window model mirrors the account files, one
// row per account; the commands change the rows, the two edit boxes of the account being edited and the
// files. The operator's selection in the list (however it moved: click, keyboard, drag) is the row every
// command acts on. Any thread may call loadAllAccounts (the start-up loader does); the window calls the
// other commands on its own thread. Nothing here throws.

#include <optional>
#include <string>
#include <string_view>

#include "accounts/account_files.h"
#include "accounts/account_menu.h"
#include "accounts/message_sink.h"
#include "form/control_names.h"
#include "form/form_model.h"
#include "platform/shell.h"

namespace vidrella::accounts {

// Controls the account commands read and write.
inline constexpr std::string_view kAccountIdEdit = "编辑框_账号标识";
inline constexpr std::string_view kMaterialFolderEdit = "编辑框_视频素材目录";
inline constexpr std::string_view kHintLabel = "标签14";
// The account's proxy; a selected row shows it masked, and a masked password left as it is keeps the
// stored one.
inline constexpr std::string_view kProxyEdit = "编辑框_账号代理";
// The account's own times of the publishing plan ("发布时段"); empty: the window's.
inline constexpr std::string_view kPlanTimesEdit = "编辑框_账号发布时段";

// Columns of the account list.
namespace column = form::columns;

inline constexpr std::string_view kAddedStatus = "已添加";
inline constexpr std::string_view kEmptyIdMessage = "账号标识 不能为空";
inline constexpr std::string_view kEmptyFolderMessage = "视频素材目录 不能为空";
// Shown when the selected row is not the account whose id 编辑框_账号标识 shows.
inline constexpr std::string_view kClickAccountFirstMessage = "请先在账号列表中点击要操作的账号";
inline constexpr std::string_view kMaterialHint = "修改素材目录后，一定点击【修改账号信息】让设置生效";
// Start of the message shown when files of a clear stay where they were.
inline constexpr std::string_view kNotTrashedMessage = "以下账号文件未能移到回收站，仍在原处：";

// Shown when a proxy's password is the masked one of another account (or of another user name).
inline constexpr std::string_view kRetypeProxyPasswordMessage =
    "代理密码显示为 ***，它属于原来的账号：请输入这个账号的代理密码";

// Shown in the list for a stored proxy that is not of an accepted form.
inline constexpr std::string_view kUnusableProxy = "格式无效";

// A stored proxy as the list shows it: the password masked, "" for none.
std::string maskedProxy(std::string_view stored);

struct ClearResult {
  bool folderAccepted = false;  // the account folder passed the safety test and exists
  int trashed = 0;
  int notTrashed = 0;
};

class AccountStore {
 public:
  // `runFolder` is the program's folder; account files live in <run>/data/list, browser profiles in
  // <run>/huancun. Every reference must outlive the store.
  AccountStore(std::string runFolder, form::FormModel& form, platform::Shell& shell, MessageSink& messages);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  const AccountFiles& files() const { return files_; }

  // Rebuilds the list from the account files, in name order, replacing the rows in one step (reloads
  // that overlap never mix their rows); gives the number of rows.
  int loadAllAccounts();
  // Appends a row for a new account with the smallest free cache id, selects it and writes its file (a
  // failed write is not reported: the row stays); gives the cache id. A proxy of another form is refused
  // with a message naming the forms, and nothing is added (""); so is a proxy whose password is masked,
  // and a 发布时段 that is not a list of times of the day.
  std::string addAccount();
  // Writes the material folder and the account's own times of the plan (an empty box removes them) into
  // the selected row and the file named by 编辑框_账号标识; the proxy only when the operator changed what
  // the row shows. False (with a message) when the id or the folder is empty, when the times are refused,
  // when the selected row is not that account, when its file cannot be read (it is then left as it is), or
  // when the file could not be written.
  bool modifyAccount();
  // Deletes the file of the selected row for good, then reloads the list.
  void deleteSelectedAccount();
  // Deletes the file named by 编辑框_账号标识 for good and removes its row, the selected one; the other
  // rows keep their numbers until the next reload. False (with a message, nothing changed) when the
  // selected row is not that account.
  bool deleteCurrentAccount();
  // Empties the list and sends every account file to the trash; browser profiles stay.
  ClearResult clearAccounts();
  // Moves the selected row to the bottom (list only, files untouched), with the account's settings
  // (its proxy, its times of the plan) and its next planned publication; the run's cells stay behind.
  void moveRowToBottom();
  // Shows the browser profile folder of the selected row.
  bool openProfileFolder();
  // Opens the selected row's home page when it is an http or https address.
  bool openHomePage();
  // A click on the list: the selected row fills the two edit boxes.
  void selectRow();
  // The cache id of the selected row; "" when no row is selected or its id cannot name a file. The
  // login setup acts on this account and on nothing when it is "".
  std::string selectedAccountId() const;
  // The account menu for the list as it is now (items enabled when they can act).
  AccountMenu showAccountMenu() const;
  // Runs a menu command; false for a command the store does not run (the login setup, which its menu
  // item enables only while a row is selected) or one that could not act.
  bool runMenuCommand(AccountMenuCommand command);
  // Puts the hint into 标签14. The store also does this by itself whenever the text of
  // 编辑框_视频素材目录 changes, whoever changes it.
  void showMaterialHint();

 private:
  std::string idOfRow(int row) const;
  // The selected row when it holds the id shown in 编辑框_账号标识; -1 (and the message shown) otherwise.
  int rowOfEditedAccount();
  // The proxy text to store for the account being edited, from 编辑框_账号代理 ("" for direct); nullopt
  // (with the message shown) when it is of no accepted form or holds a masked password that is not
  // `stored`'s, what the file holds now.
  std::optional<std::string> proxyToStore(std::string_view stored);
  // The account's own times to store, from 编辑框_账号发布时段 as written ("" for none); nullopt (with
  // the message naming the field shown) when it is not a list of times of the day.
  std::optional<std::string> planTimesToStore();

  AccountFiles files_;
  form::FormModel& form_;
  platform::Shell& shell_;
  MessageSink& messages_;
  int hintObserver_ = 0;
};

}  // namespace vidrella::accounts
