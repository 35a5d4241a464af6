#include "accounts/account_store.h"

#include <vector>

#include "accounts/clear_path_safety.h"
#include "accounts/proxy_address.h"
#include "common/file_util.h"
#include "common/text.h"
#include "common/times_of_day.h"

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
    {AccountMenuCommand::CheckAllAccounts, "检查所有账号"},
    {AccountMenuCommand::OpenReport, "打开发布报告"},
};

// The masked password the list and the edit box show in place of the stored one.
constexpr std::string_view kMaskedPassword = "***";

// The list's first columns are the run's and the platform's; those from 代理 on are the account's own
// settings and its plan (发布时段, 下次发布), which go with its row wherever it moves.
constexpr int kFirstSettingColumn = column::kProxy;

// A password as it goes into an address: every byte but letters, digits and "-._~" as %XX.
std::string percentEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (unsigned char byte : text) {
    bool letterOrDigit =
        (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    if (letterOrDigit || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      escaped += static_cast<char>(byte);
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    }
  }
  return escaped;
}

std::string fileName(const std::string& path) {
  return files::fromFsPath(files::toFsPath(path).filename());
}

}  // namespace

std::string maskedProxy(std::string_view stored) {
  std::string error;
  std::optional<ProxyAddress> proxy = ProxyAddress::parse(stored, error);
  if (proxy) return proxy->masked();
  return error.empty() ? std::string() : std::string(kUnusableProxy);
}

std::optional<std::string> AccountStore::proxyToStore(std::string_view stored) {
  std::string typed(text::trimWhitespace(form_.text(kProxyEdit)));
  std::string error;
  std::optional<ProxyAddress> proxy = ProxyAddress::parse(typed, error);
  if (!proxy) {
    if (!error.empty()) messages_.showMessage(error);
    return error.empty() ? std::optional<std::string>(std::string()) : std::nullopt;
  }
  // The edit box shows a stored password masked; left so, the stored password stays. A masked password
  // is that account's only: it never becomes the password of another account or user. (A password
  // written escaped, "%2A%2A%2A", is the operator's own.)
  std::size_t mask = typed.find(std::string(kMaskedPassword) + "@");
  if (proxy->password != kMaskedPassword || mask == std::string::npos) return typed;
  std::string keptError;
  std::optional<ProxyAddress> kept = ProxyAddress::parse(stored, keptError);
  if (!kept || kept->user != proxy->user) {
    messages_.showMessage(kRetypeProxyPasswordMessage);
    return std::nullopt;
  }
  return typed.replace(mask, kMaskedPassword.size(), percentEscaped(kept->password));
}

std::optional<std::string> AccountStore::planTimesToStore() {
  std::string typed(text::trimWhitespace(form_.text(kPlanTimesEdit)));
  std::string problem = timesProblem(kPlanTimesKey, typed);
  if (problem.empty()) return typed;
  messages_.showMessage(problem);
  return std::nullopt;
}

AccountStore::AccountStore(std::string runFolder, form::FormModel& form, platform::Shell& shell,
                           MessageSink& messages)
    : files_(std::move(runFolder)), form_(form), shell_(shell), messages_(messages) {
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
  std::vector<std::vector<std::string>> rows;
  for (const auto& entry : files_.list()) {
    AccountRecord record = AccountFiles::readForList(entry);
    std::vector<std::string> cells(form::FormModel::kListColumns);
    cells[column::kNumber] = std::to_string(rows.size() + 1);
    cells[column::kNickname] = std::move(record.nickname);
    cells[column::kMaterialFolder] = std::move(record.materialFolder);
    cells[column::kAccountId] = std::move(record.cacheId);
    cells[column::kProxy] = maskedProxy(record.proxy);
    cells[column::kPlanTimes] = std::move(record.planTimes);
    rows.push_back(std::move(cells));
  }
  int count = static_cast<int>(rows.size());
  form_.replaceRows(std::move(rows));
  return count;
}

std::string AccountStore::addAccount() {
  std::optional<std::string> proxy = proxyToStore({});
  if (!proxy) return {};
  std::optional<std::string> planTimes = planTimesToStore();
  if (!planTimes) return {};
  std::string id = files_.nextFreeId();
  std::string materialFolder = form_.text(kMaterialFolderEdit);

  int row = form_.addRow();
  form_.setCell(row, column::kNumber, std::to_string(row + 1));
  form_.setCell(row, column::kMaterialFolder, materialFolder);
  form_.setCell(row, column::kAccountId, id);
  form_.setCell(row, column::kStatus, kAddedStatus);
  form_.setCell(row, column::kProxy, maskedProxy(*proxy));
  form_.setCell(row, column::kPlanTimes, *planTimes);
  form_.setSelectedRow(row);
  form_.setText(kAccountIdEdit, id);

  files_.create({std::string(kAutoNickname), materialFolder, id, *proxy, *planTimes});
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
  int row = rowOfEditedAccount();
  if (row < 0) return false;
  std::string problem;
  std::optional<std::string> stored = files_.proxyOf(id, &problem);
  if (!stored) {
    messages_.showMessage(std::string(kUnreadableAccountFile) + problem);
    return false;
  }
  // An edit box that still shows what the row shows was left as it is: the stored proxy stays.
  bool proxyLeftAsShown = form_.text(kProxyEdit) == form_.cell(row, column::kProxy);
  std::optional<std::string> proxy = proxyLeftAsShown ? stored : proxyToStore(*stored);
  if (!proxy) return false;
  std::optional<std::string> planTimes = planTimesToStore();
  if (!planTimes) return false;
  form_.setCell(row, column::kNumber, std::to_string(row + 1));
  form_.setCell(row, column::kMaterialFolder, materialFolder);
  form_.setCell(row, column::kAccountId, id);
  form_.setCell(row, column::kProxy, maskedProxy(*proxy));
  form_.setCell(row, column::kPlanTimes, *planTimes);
  return files_.updateEditedMembers(id, materialFolder, *proxy, *planTimes);
}

void AccountStore::deleteSelectedAccount() {
  int selected = form_.selectedRow();
  if (selected >= 0) files_.remove(idOfRow(selected));
  loadAllAccounts();
}

bool AccountStore::deleteCurrentAccount() {
  int row = rowOfEditedAccount();
  if (row < 0) return false;
  files_.remove(form_.text(kAccountIdEdit));
  form_.removeRow(row);
  return true;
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
  for (int c = kFirstSettingColumn; c < static_cast<int>(cells.size()); ++c)
    form_.setCell(row, c, cells[static_cast<std::size_t>(c)]);
  form_.removeRow(selected);
}

bool AccountStore::openProfileFolder() {
  std::string folder = files_.profileFolder(selectedAccountId());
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
  form_.setText(kAccountIdEdit, cells[column::kAccountId]);
  if (!cells[column::kMaterialFolder].empty())
    form_.setText(kMaterialFolderEdit, cells[column::kMaterialFolder]);
  form_.setText(kProxyEdit, cells[column::kProxy]);
  form_.setText(kPlanTimesEdit, cells[column::kPlanTimes]);
}

std::string AccountStore::selectedAccountId() const {
  int selected = form_.selectedRow();
  std::string id = selected >= 0 ? idOfRow(selected) : std::string();
  return isUsableCacheId(id) ? id : std::string();
}

AccountMenu AccountStore::showAccountMenu() const {
  int selected = form_.selectedRow();
  AccountMenu menu;
  for (const auto& [command, text] : kMenuItems) {
    bool enabled = true;
    switch (command) {
      case AccountMenuCommand::MoveToBottom:
        enabled = selected >= 0;
        break;
      case AccountMenuCommand::LoginSetup:
      case AccountMenuCommand::OpenProfileFolder:
        enabled = !selectedAccountId().empty();
        break;
      case AccountMenuCommand::OpenHomePage:
        enabled =
            selected >= 0 && !platform::webAddressOrEmpty(form_.cell(selected, column::kHomePage)).empty();
        break;
      case AccountMenuCommand::CheckAllAccounts:
        enabled = form_.rowCount() > 0;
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
    case AccountMenuCommand::CheckAllAccounts:
    case AccountMenuCommand::OpenReport:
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

// The edit box keeps the id of the account last clicked, added or restored from the settings; acting on
// it is safe only while the selected row is that account.
int AccountStore::rowOfEditedAccount() {
  int selected = form_.selectedRow();
  if (selected < 0 || idOfRow(selected) != form_.text(kAccountIdEdit)) {
    messages_.showMessage(kClickAccountFirstMessage);
    return -1;
  }
  return selected;
}

}  // namespace vidrella::accounts
