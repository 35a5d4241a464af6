#include "accounts/account_store.h"

#include <vector>

#include "accounts/clear_path_safety.h"
#include "common/file_util.h"

namespace vidrella::accounts {
namespace {

// Rows of the menu in the order the operator sees them.
constexpr std::pair<AccountMenuCommand, std::string_view> kMenuItems[] = {
    {AccountMenuCommand::AddAccount, "添加账号"},
    {AccountMenuCommand::DeleteSelected, "删除此账号"},
    {AccountMenuCommand::ClearAll, "清空账号列表"},
    {AccountMenuCommand::LoginSetup, "配置登陆此账号"},
    {AccountMenuCommand::MoveToBottom, "此项移动到最底部"},
    {AccountMenuCommand::OpenProfileFolder, "打开此账号缓存目录"},
    {AccountMenuCommand::OpenHomePage, "打开作者主页"},
};

std::string fileName(const std::string& path) {
  return files::fromFsPath(files::toFsPath(path).filename());
}

}  // namespace

AccountStore::AccountStore(std::string runFolder, form::FormModel& form, AppState& state,
                           platform::Shell& shell, MessageSink& messages)
    : files_(std::move(runFolder)), form_(form), state_(state), shell_(shell), messages_(messages) {
  // The observer uses the model only, so a change announced while the store goes away stays harmless.
  form::FormModel* model = &form_;
  hintObserver_ = form_.subscribe([model](const form::Change& change) {
    if (change.what == form::Change::What::Text && change.control == kMaterialFolderEdit)
      model->setText(kHintLabel, kMaterialHint);
  });
}

AccountStore::~AccountStore() {
  form_.unsubscribe(hintObserver_);
}

int AccountStore::loadAllAccounts() {
  // Every file is read before the list changes, so the list is empty only for as long as it takes to
  // append the rows.
  std::vector<AccountFileEntry> entries = files_.list();
  std::vector<AccountRecord> records;
  records.reserve(entries.size());
  for (const auto& entry : entries) records.push_back(AccountFiles::readForList(entry));

  form_.clearRows();
  for (const auto& record : records) {
    int row = form_.addRow();
    form_.setCell(row, column::kNumber, std::to_string(row + 1));
    form_.setCell(row, column::kNickname, record.nickname);
    form_.setCell(row, column::kMaterialFolder, record.materialFolder);
    form_.setCell(row, column::kAccountId, record.cacheId);
  }
  return static_cast<int>(records.size());
}

std::string AccountStore::addAccount() {
  std::string id = files_.nextFreeId();
  std::string materialFolder = form_.text(kMaterialFolderEdit);

  int row = form_.addRow();
  state_.currentRow = row;
  form_.setText(kAccountIdEdit, id);
  form_.setCell(row, column::kNumber, std::to_string(row + 1));
  form_.setCell(row, column::kMaterialFolder, materialFolder);
  form_.setCell(row, column::kAccountId, id);
  form_.setCell(row, column::kStatus, kAddedStatus);

  files_.create({std::string(kAutoNickname), materialFolder, id});
  return id;
}

bool AccountStore::modifyAccount() {
  std::string id = form_.text(kAccountIdEdit);
  if (id.empty()) {
    messages_.showMessage(kEmptyIdMessage);
    return false;
  }
  std::string materialFolder = form_.text(kMaterialFolderEdit);
  if (materialFolder.empty()) {
    messages_.showMessage(kEmptyFolderMessage);
    return false;
  }
  int row = state_.currentRow;
  form_.setCell(row, column::kNumber, std::to_string(row + 1));
  form_.setCell(row, column::kMaterialFolder, materialFolder);
  form_.setCell(row, column::kAccountId, id);
  return files_.updateMaterialFolder(id, materialFolder);
}

void AccountStore::deleteSelectedAccount() {
  int selected = form_.selectedRow();
  if (selected >= 0) files_.remove(idOfRow(selected));
  loadAllAccounts();
}

void AccountStore::deleteCurrentAccount() {
  files_.remove(form_.text(kAccountIdEdit));
  form_.removeRow(state_.currentRow);
}

ClearResult AccountStore::clearAccounts() {
  form_.clearRows();

  ClearResult result;
  std::string folder = files::joinPath(files_.listFolder(), "");
  if (!isSafeFolderToClear(folder) || !files::isDirectory(folder)) return result;
  result.folderAccepted = true;

  std::string notTrashed;
  for (const auto& entry : files_.list()) {
    if (shell_.moveToTrash(entry.path)) {
      ++result.trashed;
    } else {
      ++result.notTrashed;
      notTrashed.append("\n").append(fileName(entry.path));
    }
  }
  // Nothing is deleted for good when the trash refuses a file; the operator learns which ones stayed.
  if (result.notTrashed > 0) messages_.showMessage(std::string(kNotTrashedMessage) + notTrashed);
  return result;
}

void AccountStore::moveRowToBottom() {
  int selected = form_.selectedRow();
  if (selected < 0) return;
  std::vector<std::string> cells = form_.rowCells(selected);
  if (cells.empty()) return;

  int row = form_.addRow();
  form_.setCell(row, column::kNumber, std::to_string(row));
  for (int c : {column::kNickname, column::kMaterialFolder, column::kAccountId})
    form_.setCell(row, c, cells[static_cast<std::size_t>(c)]);
  form_.removeRow(selected);
}

bool AccountStore::openProfileFolder() {
  int row = form_.selectedRow();
  if (row < 0) row = state_.currentRow;
  std::string folder = files_.profileFolder(idOfRow(row));
  return !folder.empty() && shell_.openFolder(folder);
}

bool AccountStore::openHomePage() {
  int selected = form_.selectedRow();
  if (selected < 0) return false;
  std::string address = platform::webAddressOrEmpty(form_.cell(selected, column::kHomePage));
  return !address.empty() && shell_.openWebAddress(address);
}

void AccountStore::selectRow() {
  int selected = form_.selectedRow();
  if (selected < 0) return;
  std::vector<std::string> cells = form_.rowCells(selected);
  if (cells.empty()) return;
  state_.currentRow = selected;
  form_.setText(kAccountIdEdit, cells[column::kAccountId]);
  if (!cells[column::kMaterialFolder].empty())
    form_.setText(kMaterialFolderEdit, cells[column::kMaterialFolder]);
}

AccountMenu AccountStore::showAccountMenu() const {
  int selected = form_.selectedRow();
  int profileRow = selected >= 0 ? selected : state_.currentRow.load();
  AccountMenu menu;
  for (const auto& [command, text] : kMenuItems) {
    bool enabled = true;
    switch (command) {
      case AccountMenuCommand::MoveToBottom:
        enabled = selected >= 0;
        break;
      case AccountMenuCommand::OpenProfileFolder:
        enabled = isUsableCacheId(idOfRow(profileRow));
        break;
      case AccountMenuCommand::OpenHomePage:
        enabled =
            selected >= 0 && !platform::webAddressOrEmpty(form_.cell(selected, column::kHomePage)).empty();
        break;
      default:
        break;
    }
    menu.push_back({command, std::string(text), enabled});
  }
  return menu;
}

bool AccountStore::runMenuCommand(AccountMenuCommand command) {
  switch (command) {
    case AccountMenuCommand::AddAccount:
      addAccount();
      return true;
    case AccountMenuCommand::DeleteSelected:
      deleteSelectedAccount();
      return true;
    case AccountMenuCommand::ClearAll:
      return clearAccounts().notTrashed == 0;
    case AccountMenuCommand::LoginSetup:
      return false;
    case AccountMenuCommand::MoveToBottom:
      moveRowToBottom();
      return true;
    case AccountMenuCommand::OpenProfileFolder:
      return openProfileFolder();
    case AccountMenuCommand::OpenHomePage:
      return openHomePage();
  }
  return false;
}

void AccountStore::showMaterialHint() {
  form_.setText(kHintLabel, kMaterialHint);
}

std::string AccountStore::idOfRow(int row) const {
  return form_.cell(row, column::kAccountId);
}

}  // namespace vidrella::accounts
