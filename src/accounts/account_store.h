#pragma once
// The account list and the commands on it. The list of the window model mirrors the account files, one
// row per account; the commands change the rows, the two edit boxes of the account being edited, the
// program-wide current row and the files. Any thread may call loadAllAccounts (the start-up loader does);
// the window calls the other commands on its own thread. Nothing here throws.

#include <string>
#include <string_view>

#include "accounts/account_files.h"
#include "accounts/account_menu.h"
#include "accounts/message_sink.h"
#include "common/app_state.h"
#include "form/form_model.h"
#include "platform/shell.h"

namespace vidrella::accounts {

// Controls the account commands read and write.
inline constexpr std::string_view kAccountIdEdit = "编辑框_账号标识";
inline constexpr std::string_view kMaterialFolderEdit = "编辑框_视频素材目录";
inline constexpr std::string_view kHintLabel = "标签14";

// Columns of the account list.
namespace column {
inline constexpr int kNumber = 0;
inline constexpr int kNickname = 1;
inline constexpr int kMaterialFolder = 2;
inline constexpr int kAccountId = 3;
inline constexpr int kStatus = 4;
inline constexpr int kPublishing = 5;
inline constexpr int kPublishedToday = 6;
inline constexpr int kHomePage = 7;
}  // namespace column

inline constexpr std::string_view kAddedStatus = "已添加";
inline constexpr std::string_view kEmptyIdMessage = "账号标识 不能为空";
inline constexpr std::string_view kEmptyFolderMessage = "视频素材目录 不能为空";
inline constexpr std::string_view kMaterialHint = "修改素材目录后，一定点击【修改账号信息】让设置生效";
// Start of the message shown when files of a clear stay where they were.
inline constexpr std::string_view kNotTrashedMessage = "以下账号文件未能移到回收站，仍在原处：";

struct ClearResult {
  bool folderAccepted = false;  // the account folder passed the safety test and exists
  int trashed = 0;
  int notTrashed = 0;
};

class AccountStore {
 public:
  // `runFolder` is the program's folder; account files live in <run>/data/list, browser profiles in
  // <run>/huancun. Every reference must outlive the store.
  AccountStore(std::string runFolder, form::FormModel& form, AppState& state, platform::Shell& shell,
               MessageSink& messages);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  const AccountFiles& files() const { return files_; }

  // Rebuilds the list from the account files, in name order; gives the number of rows.
  int loadAllAccounts();
  // Appends a row for a new account with the smallest free cache id, makes it the current row and
  // writes its file (a failed write is not reported: the row stays); gives the cache id.
  std::string addAccount();
  // Writes the material folder into the current row and the file named by 编辑框_账号标识. False (with
  // a message) when the id or the folder is empty, or when the file could not be written.
  bool modifyAccount();
  // Deletes the file of the selected row for good, then reloads the list.
  void deleteSelectedAccount();
  // Deletes the file named by 编辑框_账号标识 for good and removes the current row; the other rows keep
  // their numbers until the next reload.
  void deleteCurrentAccount();
  // Empties the list and sends every account file to the trash; browser profiles stay.
  ClearResult clearAccounts();
  // Moves the selected row to the bottom (list only, files untouched).
  void moveRowToBottom();
  // Shows the browser profile folder of the selected row, else of the current row.
  bool openProfileFolder();
  // Opens the selected row's home page when it is an http or https address.
  bool openHomePage();
  // A click on the list: the selected row becomes the current row and fills the two edit boxes.
  void selectRow();
  // The account menu for the list as it is now (items enabled when they can act).
  AccountMenu showAccountMenu() const;
  // Runs a menu command; false for a command the store does not run (the login setup) or one that
  // could not act.
  bool runMenuCommand(AccountMenuCommand command);
  // Puts the hint into 标签14. The store also does this by itself whenever the text of
  // 编辑框_视频素材目录 changes, whoever changes it.
  void showMaterialHint();

 private:
  std::string idOfRow(int row) const;

  AccountFiles files_;
  form::FormModel& form_;
  AppState& state_;
  platform::Shell& shell_;
  MessageSink& messages_;
  int hintObserver_ = 0;
};

}  // namespace vidrella::accounts
