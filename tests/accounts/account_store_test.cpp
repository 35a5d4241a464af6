#include "accounts/account_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "account_fixture.h"

namespace vidrella::accounts {
namespace {

using Strings = std::vector<std::string>;

class AccountStoreTest : public ::testing::Test, public testing::AccountFixture {};

TEST_F(AccountStoreTest, FirstAddOnAnEmptyFolderGivesHundred) {
  form.setText(kMaterialFolderEdit, "/素材/甲");

  EXPECT_EQ(store.addAccount(), "100");

  JsonDocument doc = readAccount("100");
  EXPECT_EQ(doc.getText("昵称"), "自动获取");
  EXPECT_EQ(doc.getText("素材目录"), "/素材/甲");
  EXPECT_EQ(doc.getText("缓存id"), "100");
  EXPECT_EQ(form.rowCells(0), (Strings{"1", "", "/素材/甲", "100", "已添加", "", "", "", "", "", "",
                                       "",  "", "",         "",    "",       "", "", "", "", ""}));
  EXPECT_EQ(form.text(kAccountIdEdit), "100");
  EXPECT_EQ(form.selectedRow(), 0);
}

TEST_F(AccountStoreTest, AddTakesTheFirstGapAndReusesAFreedId) {
  for (const char* id : {"100", "101", "103"}) writeAccount(id, "n", "/v");
  store.loadAllAccounts();

  EXPECT_EQ(store.addAccount(), "102");
  EXPECT_EQ(form.selectedRow(), 3);
  EXPECT_EQ(column(column::kNumber), (Strings{"1", "2", "3", "4"}));

  click(1);  // account 101
  store.deleteCurrentAccount();
  EXPECT_EQ(store.addAccount(), "101");
  EXPECT_EQ(readAccount("101").getText("昵称"), "自动获取");
}

TEST_F(AccountStoreTest, AddWithoutTheAccountFolderCreatesIt) {
  EXPECT_EQ(store.addAccount(), "100");
  EXPECT_TRUE(accountFileExists("100"));
}

TEST_F(AccountStoreTest, LoadListsEveryFileInNameOrderAndBadFilesGetARow) {
  writeAccount("101", "乙", "/v/b");
  writeAccountFile("105.json", R"({"昵称":"丙","素材目录":"/v/c","缓存id":"100","其他":1})");
  writeAccountFile("102.json", "not json at all");
  writeAccount("100", "甲", "/v/a");

  EXPECT_EQ(store.loadAllAccounts(), 4);

  EXPECT_EQ(column(column::kNumber), (Strings{"1", "2", "3", "4"}));
  EXPECT_EQ(column(column::kNickname), (Strings{"甲", "乙", "", "丙"}));
  EXPECT_EQ(column(column::kMaterialFolder), (Strings{"/v/a", "/v/b", "", "/v/c"}));
  EXPECT_EQ(column(column::kAccountId), (Strings{"100", "101", "102", "100"}));
}

TEST_F(AccountStoreTest, ReloadClearsTheRunCells) {
  writeAccount("100", "甲", "/v/a");
  store.loadAllAccounts();
  for (int c : {column::kStatus, column::kPublishing, column::kPublishedToday}) form.setCell(0, c, "x");

  store.loadAllAccounts();

  EXPECT_EQ(form.rowCount(), 1);
  EXPECT_EQ(form.rowCells(0), (Strings{"1", "甲", "/v/a", "100", "", "", "", "", "", "", "",
                                       "",  "",   "",     "",    "", "", "", "", "", ""}));
}

TEST_F(AccountStoreTest, ARowWhoseMemberNamesAnotherIdActsOnThatIdsFile) {
  writeAccountFile("105.json", R"({"昵称":"丙","素材目录":"/v/c","缓存id":"100"})");
  store.loadAllAccounts();

  click(0);
  EXPECT_EQ(form.text(kAccountIdEdit), "100");
  form.setText(kMaterialFolderEdit, "/v/new");
  EXPECT_TRUE(store.modifyAccount());
  EXPECT_EQ(readAccount("100").getText("素材目录"), "/v/new");
  EXPECT_EQ(readAccount("105").getText("素材目录"), "/v/c");

  form.setSelectedRow(0);
  store.deleteSelectedAccount();
  EXPECT_FALSE(accountFileExists("100"));
  EXPECT_TRUE(accountFileExists("105"));
  EXPECT_EQ(column(column::kAccountId), (Strings{"100"}));  // reloaded: 105.json still lists as 100
}

TEST_F(AccountStoreTest, MoveToBottomNumbersUntilTheNextReload) {
  for (const char* id : {"100", "101", "102", "103"})
    writeAccount(id, std::string("n") + id, "/v/" + std::string(id));
  store.loadAllAccounts();
  form.setCell(1, column::kStatus, "上传失败");

  form.setSelectedRow(1);
  store.moveRowToBottom();

  EXPECT_EQ(column(column::kNumber), (Strings{"1", "3", "4", "4"}));
  EXPECT_EQ(column(column::kAccountId), (Strings{"100", "102", "103", "101"}));
  EXPECT_EQ(form.rowCells(3)[column::kNickname], "n101");
  EXPECT_EQ(form.rowCells(3)[column::kMaterialFolder], "/v/101");
  EXPECT_EQ(form.rowCells(3)[column::kStatus], "");  // the run's cells stay behind

  store.loadAllAccounts();
  EXPECT_EQ(column(column::kNumber), (Strings{"1", "2", "3", "4"}));
  EXPECT_EQ(column(column::kAccountId), (Strings{"100", "101", "102", "103"}));
}

TEST_F(AccountStoreTest, MoveToBottomWithoutSelectionChangesNothing) {
  for (const char* id : {"100", "101"}) writeAccount(id, "n", "/v");
  store.loadAllAccounts();
  form.setSelectedRow(-1);
  store.moveRowToBottom();
  EXPECT_EQ(column(column::kAccountId), (Strings{"100", "101"}));
}

TEST_F(AccountStoreTest, ModifyKeepsTheNicknameAndUnknownMembers) {
  writeAccountFile("100.json", R"({"昵称":"真名","素材目录":"/old","缓存id":"100","令牌":{"x":1}})");
  store.loadAllAccounts();
  click(0);
  form.setText(kMaterialFolderEdit, "/new");

  EXPECT_TRUE(store.modifyAccount());

  JsonDocument doc = readAccount("100");
  EXPECT_EQ(doc.getText("昵称"), "真名");
  EXPECT_EQ(doc.getText("素材目录"), "/new");
  EXPECT_EQ(doc.getText("//令牌.x"), "1");
  EXPECT_EQ(form.rowCells(0)[column::kNickname], "真名");
  EXPECT_EQ(form.rowCells(0)[column::kMaterialFolder], "/new");
}

TEST_F(AccountStoreTest, AProxyIsStoredWithTheAccountAndShownMasked) {
  namespace fs = std::filesystem;
  form.setText(kMaterialFolderEdit, "/素材/甲");
  form.setText(kProxyEdit, "http://user:p%40ss@10.0.0.1:8080");
  ASSERT_EQ(store.addAccount(), "100");
  EXPECT_EQ(readAccount("100").getText("代理"), "http://user:p%40ss@10.0.0.1:8080");
  EXPECT_EQ(form.rowCells(0)[column::kProxy], "http://user:***@10.0.0.1:8080");
#ifndef _WIN32  // there the folder's access rules apply
  std::string file = files::joinPath(files::joinPath(run, "data/list"), "100.json");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif

  // The list and the edit box never show the password; left masked, the stored one stays.
  store.loadAllAccounts();
  click(0);
  EXPECT_EQ(form.text(kProxyEdit), "http://user:***@10.0.0.1:8080");
  form.setText(kProxyEdit, "http://user:***@10.0.0.2:8080");
  EXPECT_TRUE(store.modifyAccount());
  EXPECT_EQ(readAccount("100").getText("代理"), "http://user:p%40ss@10.0.0.2:8080");

  // Direct again: the member is emptied, not left behind.
  form.setText(kProxyEdit, "");
  EXPECT_TRUE(store.modifyAccount());
  EXPECT_EQ(readAccount("100").getText("代理"), "");
  EXPECT_EQ(form.rowCells(0)[column::kProxy], "");
}

// A proxy goes with its account's row wherever the row moves, and a 修改账号信息 that leaves the proxy
// as the row shows it never touches the stored one, even when the row does not show it (the file got
// its proxy after the list was read).
TEST_F(AccountStoreTest, AMovedRowKeepsItsProxyAndAModifyKeepsAProxyNobodyChanged) {
  writeAccountFile("100.json", R"({"昵称":"甲","素材目录":"/v/甲","缓存id":"100"})");
  writeAccountFile("101.json",
                   R"({"昵称":"乙","素材目录":"/v/乙","缓存id":"101","代理":"http://u:pw@10.0.0.1:8080"})");
  store.loadAllAccounts();
  form.setSelectedRow(1);
  store.moveRowToBottom();
  form.setSelectedRow(0);
  store.moveRowToBottom();
  ASSERT_EQ(column(column::kAccountId), (Strings{"101", "100"}));
  EXPECT_EQ(column(column::kProxy), (Strings{"http://u:***@10.0.0.1:8080", ""}));

  click(0);
  form.setText(kMaterialFolderEdit, "/v/乙2");
  EXPECT_TRUE(store.modifyAccount());
  EXPECT_EQ(readAccount("101").getText("代理"), "http://u:pw@10.0.0.1:8080");
  EXPECT_EQ(readAccount("101").getText("素材目录"), "/v/乙2");

  writeAccountFile("100.json",
                   R"({"昵称":"甲","素材目录":"/v/甲","缓存id":"100","代理":"socks5://10.0.0.2:1080"})");
  click(1);
  EXPECT_TRUE(store.modifyAccount());
  EXPECT_EQ(readAccount("100").getText("代理"), "socks5://10.0.0.2:1080");
  EXPECT_EQ(form.cell(1, column::kProxy), "socks5://10.0.0.2:1080");
}

// The edit box shows a stored password as "***": that text is the shown account's password only. A new
// account, or another user name, asks for the password instead of storing the mask.
TEST_F(AccountStoreTest, AMaskedPasswordIsNeverStoredForAnotherAccountOrUser) {
  writeAccountFile("100.json",
                   R"({"昵称":"甲","素材目录":"/v/甲","缓存id":"100","代理":"http://u:pw@10.0.0.1:8080"})");
  store.loadAllAccounts();
  click(0);
  ASSERT_EQ(form.text(kProxyEdit), "http://u:***@10.0.0.1:8080");

  EXPECT_EQ(store.addAccount(), "");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_NE(messages.shown[0].find("请输入这个账号的代理密码"), std::string::npos) << messages.shown[0];
  EXPECT_EQ(form.rowCount(), 1);
  EXPECT_FALSE(accountFileExists("101"));

  form.setText(kProxyEdit, "http://v:***@10.0.0.1:8080");
  EXPECT_FALSE(store.modifyAccount());
  EXPECT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(readAccount("100").getText("代理"), "http://u:pw@10.0.0.1:8080");

  form.setText(kProxyEdit, "http://u:新密码@10.0.0.1:8080");
  ASSERT_EQ(store.addAccount(), "101");
  EXPECT_EQ(readAccount("101").getText("代理"), "http://u:新密码@10.0.0.1:8080");
}

// A file the operator is editing, or a sync tool's copy, is refused with its name and why; neither
// the file nor the row changes.
TEST_F(AccountStoreTest, ModifyOfAFileThatCannotBeReadChangesNothing) {
  const std::string broken =
      R"({"昵称":"甲","素材目录":"/v/甲","缓存id":"100","代理":"http://10.0.0.1:8080",})";
  std::string path = writeAccountFile("100.json", broken);
  store.loadAllAccounts();
  click(0);
  form.setText(kMaterialFolderEdit, "/v/new");
  EXPECT_FALSE(store.modifyAccount());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].rfind("账号文件无法读取：", 0), 0u) << messages.shown[0];
  EXPECT_NE(messages.shown[0].find("不是有效的 JSON"), std::string::npos) << messages.shown[0];
  EXPECT_EQ(dir.read(files::joinPath(listRelative(), "100.json")), broken);
  EXPECT_EQ(form.cell(0, column::kMaterialFolder), "");
}

TEST_F(AccountStoreTest, AProxyOfAnotherFormIsRefusedWithItsMessageAndNothingChanges) {
  writeAccountFile("100.json", R"({"昵称":"甲","素材目录":"/old","缓存id":"100"})");
  store.loadAllAccounts();
  click(0);
  for (std::string bad : {"ftp://10.0.0.1:21", "socks5://user:secret@10.0.0.1:1080", "10.0.0.1:8080"}) {
    messages.shown.clear();
    form.setText(kProxyEdit, bad);
    EXPECT_FALSE(store.modifyAccount()) << bad;
    EXPECT_EQ(store.addAccount(), "") << bad;
    ASSERT_EQ(messages.shown.size(), 2u) << bad;
    EXPECT_EQ(messages.shown[0].find("secret"), std::string::npos) << messages.shown[0];
  }
  EXPECT_EQ(form.rowCount(), 1);
  // A file of the old form stays without the member.
  EXPECT_FALSE(readAccount("100").has("代理"));
  form.setText(kProxyEdit, "");
  form.setText(kMaterialFolderEdit, "/new");
  EXPECT_TRUE(store.modifyAccount());
  EXPECT_FALSE(readAccount("100").has("代理"));
}

// The account's own times of the plan: shown in the list as its file holds them and in the edit box
// when its row is clicked; stored as typed by add and modify, a malformed list refused with the field
// named, an empty box removing the member.
TEST_F(AccountStoreTest, TheAccountsOwnTimesAreShownStoredRefusedAndRemoved) {
  writeAccountFile("100.json",
                   R"({"昵称":"甲","素材目录":"/v/甲","缓存id":"100","发布时段":"09:00, 18:00"})");
  writeAccount("101", "乙", "/v/乙");
  store.loadAllAccounts();
  EXPECT_EQ(column(column::kPlanTimes), (Strings{"09:00, 18:00", ""}));
  click(0);
  EXPECT_EQ(form.text(kPlanTimesEdit), "09:00, 18:00");
  click(1);
  EXPECT_EQ(form.text(kPlanTimesEdit), "");

  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused; "": the member removed
  } cases[] = {
      {" 08:30 20:00 ", "08:30 20:00"},
      {"7:05，23:59", "7:05，23:59"},
      {"24:00", nullptr},
      {"08:30 晚上", nullptr},
      {"8点", nullptr},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    messages.shown.clear();
    writeAccountFile("101.json", R"({"昵称":"乙","素材目录":"/v/乙","缓存id":"101","发布时段":"12:00"})");
    click(1);
    form.setCell(1, column::kPlanTimes, "12:00");
    form.setText(kPlanTimesEdit, c.typed);
    form.setText(kMaterialFolderEdit, "/v/乙2");
    bool modified = store.modifyAccount();
    JsonDocument doc = readAccount("101");
    if (!c.stored) {
      EXPECT_FALSE(modified);
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_EQ(messages.shown[0].rfind("发布时段：", 0), 0u) << messages.shown[0];
      EXPECT_EQ(doc.getText("发布时段"), "12:00");
      EXPECT_EQ(doc.getText("素材目录"), "/v/乙");  // nothing of the modify is written
      EXPECT_EQ(form.cell(1, column::kPlanTimes), "12:00");
      EXPECT_EQ(store.addAccount(), "");
      EXPECT_EQ(form.rowCount(), 2);
      continue;
    }
    EXPECT_TRUE(modified);
    EXPECT_EQ(messages.shown, Strings{});
    EXPECT_EQ(doc.has("发布时段"), *c.stored != '\0');
    EXPECT_EQ(doc.getText("发布时段"), c.stored);
    EXPECT_EQ(doc.getText("素材目录"), "/v/乙2");
    EXPECT_EQ(form.cell(1, column::kPlanTimes), c.stored);
  }

  // A new account takes the box's times; none written without them.
  form.setText(kPlanTimesEdit, "10:00");
  std::string added = store.addAccount();
  ASSERT_EQ(added, "102");
  EXPECT_EQ(readAccount(added).getText("发布时段"), "10:00");
  EXPECT_EQ(form.cell(2, column::kPlanTimes), "10:00");
  form.setText(kPlanTimesEdit, "");
  EXPECT_FALSE(readAccount(store.addAccount()).has("发布时段"));
}

// The plan's columns are the account's: a moved row takes them along, the run's cells stay behind.
TEST_F(AccountStoreTest, AMovedRowCarriesItsPlanColumns) {
  writeAccountFile("100.json", R"({"昵称":"甲","素材目录":"/v/甲","缓存id":"100","发布时段":"09:00"})");
  writeAccount("101", "乙", "/v/乙");
  store.loadAllAccounts();
  form.setCell(0, column::kNextPublication, "09:00");
  form.setCell(0, column::kStatus, "发布成功");
  form.setCell(1, column::kNextPublication, "无素材");

  form.setSelectedRow(0);
  store.moveRowToBottom();

  ASSERT_EQ(column(column::kAccountId), (Strings{"101", "100"}));
  EXPECT_EQ(column(column::kPlanTimes), (Strings{"", "09:00"}));
  EXPECT_EQ(column(column::kNextPublication), (Strings{"无素材", "09:00"}));
  EXPECT_EQ(column(column::kStatus), (Strings{"", ""}));
}

TEST_F(AccountStoreTest, ModifyAndDeleteActOnlyWhileTheSelectedRowIsTheEditedAccount) {
  for (const char* id : {"100", "101"}) writeAccount(id, "n", "/v");
  // After a restart the settings bring back the id last edited while no row is selected yet; later the
  // selection moves without a click (keyboard, drag).
  form.setText(kAccountIdEdit, "101");
  form.setText(kMaterialFolderEdit, "/new");
  auto unchanged = [this] {
    EXPECT_EQ(messages.shown, (Strings{"请先在账号列表中点击要操作的账号"}));
    messages.shown.clear();
    EXPECT_EQ(readAccount("100").getText("素材目录"), "/v");
    EXPECT_EQ(readAccount("101").getText("素材目录"), "/v");
    EXPECT_EQ(column(column::kAccountId), (Strings{"100", "101"}));
    EXPECT_EQ(column(column::kMaterialFolder), (Strings{"/v", "/v"}));
  };
  store.loadAllAccounts();
  EXPECT_FALSE(store.modifyAccount());
  unchanged();
  EXPECT_FALSE(store.deleteCurrentAccount());
  unchanged();

  click(1);
  form.setText(kMaterialFolderEdit, "/new");
  form.setSelectedRow(0);
  EXPECT_FALSE(store.modifyAccount());
  unchanged();
  EXPECT_FALSE(store.deleteCurrentAccount());
  unchanged();

  form.setSelectedRow(1);
  EXPECT_TRUE(store.modifyAccount());
  EXPECT_EQ(readAccount("101").getText("素材目录"), "/new");
  EXPECT_EQ(form.rowCells(1)[column::kMaterialFolder], "/new");
  EXPECT_TRUE(store.deleteCurrentAccount());
  EXPECT_FALSE(accountFileExists("101"));
  EXPECT_EQ(column(column::kAccountId), (Strings{"100"}));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(AccountStoreTest, ModifyRefusesEmptyFieldsWithTheirMessages) {
  writeAccount("100", "n", "/v");
  const std::string before = readAccount("100").toText();
  struct Case {
    const char* id;
    const char* folder;
    const char* message;
  };
  for (const Case& c : {Case{"", "/new", "账号标识 不能为空"}, Case{"100", "", "视频素材目录 不能为空"},
                        Case{"", "", "账号标识 不能为空"}}) {
    messages.shown.clear();
    form.setText(kAccountIdEdit, c.id);
    form.setText(kMaterialFolderEdit, c.folder);
    EXPECT_FALSE(store.modifyAccount());
    EXPECT_EQ(messages.shown, (Strings{c.message}));
  }
  EXPECT_EQ(readAccount("100").toText(), before);
}

TEST_F(AccountStoreTest, DeleteCurrentRemovesFileAndRowAndKeepsTheProfile) {
  for (const char* id : {"100", "101", "102"}) writeAccount(id, "n", "/v");
  std::filesystem::create_directories(files::toFsPath(store.files().profileFolder("101")));
  store.loadAllAccounts();
  click(1);

  store.deleteCurrentAccount();

  EXPECT_FALSE(accountFileExists("101"));
  EXPECT_TRUE(dir.exists(files::joinPath(files::joinPath("运行目录", "huancun"), "tavro101")));
  EXPECT_EQ(column(column::kNumber), (Strings{"1", "3"}));
  EXPECT_EQ(column(column::kAccountId), (Strings{"100", "102"}));
}

TEST_F(AccountStoreTest, DeleteSelectedWithoutSelectionOnlyReloads) {
  for (const char* id : {"100", "101"}) writeAccount(id, "n", "/v");
  store.loadAllAccounts();
  form.removeRow(0);

  store.deleteSelectedAccount();

  EXPECT_TRUE(accountFileExists("100"));
  EXPECT_TRUE(accountFileExists("101"));
  EXPECT_EQ(column(column::kAccountId), (Strings{"100", "101"}));
}

TEST_F(AccountStoreTest, ClickFillsTheEditBoxesButKeepsTheFolderForAnEmptyCell) {
  writeAccount("100", "甲", "/v/a");
  writeAccount("101", "乙", "");
  store.loadAllAccounts();

  click(0);
  click(1);
  EXPECT_EQ(form.text(kAccountIdEdit), "101");
  EXPECT_EQ(form.text(kMaterialFolderEdit), "/v/a");

  click(-1);  // beside the rows
  EXPECT_EQ(form.text(kAccountIdEdit), "101");
}

TEST_F(AccountStoreTest, EveryChangeOfTheMaterialFolderShowsTheHint) {
  EXPECT_EQ(form.text(kHintLabel), "");
  form.setText(kMaterialFolderEdit, "/typed");
  EXPECT_EQ(form.text(kHintLabel), "修改素材目录后，一定点击【修改账号信息】让设置生效");
  form.setText(kHintLabel, "");
  writeAccount("100", "甲", "/v/a");
  store.loadAllAccounts();
  click(0);
  EXPECT_EQ(form.text(kHintLabel), "修改素材目录后，一定点击【修改账号信息】让设置生效");
}

TEST_F(AccountStoreTest, ProfileFolderOfTheSelectedRowOnly) {
  for (const char* id : {"100", "101"}) writeAccount(id, "n", "/v");
  store.loadAllAccounts();
  const std::string huancun = files::joinPath(run, "huancun");

  form.setSelectedRow(1);
  EXPECT_TRUE(store.openProfileFolder());
  click(0);
  form.setSelectedRow(-1);
  EXPECT_FALSE(store.openProfileFolder());

  EXPECT_EQ(shell.opened, (Strings{"folder:" + files::joinPath(huancun, "tavro101")}));
}

TEST_F(AccountStoreTest, HomePageOpensOnlyWebAddresses) {
  writeAccount("100", "n", "/v");
  store.loadAllAccounts();
  form.setSelectedRow(0);
  struct Case {
    const char* cell;
    const char* opened;  // nullptr: nothing opened
  };
  const Case cases[] = {
      {"https://mp.sohu.com/profile?id=1", "https://mp.sohu.com/profile?id=1"},
      {"  HTTP://example.com  ", "HTTP://example.com"},
      {"", nullptr},
      {"/usr/bin/xterm", nullptr},
      {"file:///etc/passwd", nullptr},
      {"C:\\Windows\\System32\\calc.exe", nullptr},
      {"javascript:alert(1)", nullptr},
      {"http://", nullptr},
      {"http:///local", nullptr},
      {"https://example.com/a b", nullptr},
      {"http://example.com\n--flag", nullptr},
  };
  for (const auto& c : cases) {
    shell.opened.clear();
    form.setCell(0, column::kHomePage, c.cell);
    EXPECT_EQ(store.openHomePage(), c.opened != nullptr) << c.cell;
    EXPECT_EQ(shell.opened, c.opened ? Strings{std::string("web:") + c.opened} : Strings{}) << c.cell;
  }
  form.setSelectedRow(-1);
  form.setCell(0, column::kHomePage, "https://example.com");
  EXPECT_FALSE(store.openHomePage());
}

TEST_F(AccountStoreTest, MenuListsItsItemsInOrderAndEnablesThoseThatCanAct) {
  auto enabledItems = [this] {
    Strings texts;
    for (const auto& item : store.showAccountMenu())
      if (item.enabled) texts.push_back(item.text);
    return texts;
  };
  Strings all;
  for (const auto& item : store.showAccountMenu()) all.push_back(item.text);
  EXPECT_EQ(all, (Strings{"添加账号", "删除此账号", "清空账号列表", "配置登陆此账号", "此项移动到最底部",
                          "打开此账号缓存目录", "打开作者主页", "检查所有账号", "打开发布报告"}));
  EXPECT_EQ(enabledItems(), (Strings{"添加账号", "删除此账号", "清空账号列表", "打开发布报告"}));
  EXPECT_EQ(store.selectedAccountId(), "");

  writeAccount("100", "n", "/v");
  store.loadAllAccounts();
  form.setSelectedRow(0);
  EXPECT_EQ(enabledItems(),
            (Strings{"添加账号", "删除此账号", "清空账号列表", "配置登陆此账号", "此项移动到最底部",
                     "打开此账号缓存目录", "检查所有账号", "打开发布报告"}));
  EXPECT_EQ(store.selectedAccountId(), "100");
  form.setCell(0, column::kHomePage, "https://example.com");
  EXPECT_EQ(enabledItems().size(), 9u);
}

TEST_F(AccountStoreTest, MenuCommandsRunTheirOperations) {
  EXPECT_TRUE(store.runMenuCommand(AccountMenuCommand::AddAccount));
  EXPECT_TRUE(store.runMenuCommand(AccountMenuCommand::AddAccount));
  form.setSelectedRow(0);
  EXPECT_TRUE(store.runMenuCommand(AccountMenuCommand::MoveToBottom));
  EXPECT_EQ(column(column::kAccountId), (Strings{"101", "100"}));
  form.setSelectedRow(0);
  EXPECT_TRUE(store.runMenuCommand(AccountMenuCommand::DeleteSelected));
  EXPECT_EQ(column(column::kAccountId), (Strings{"100"}));
  EXPECT_FALSE(store.runMenuCommand(AccountMenuCommand::LoginSetup));  // the login setup's own
  EXPECT_FALSE(store.runMenuCommand(AccountMenuCommand::OpenReport));  // the report page's own
}

TEST_F(AccountStoreTest, LoaderThreadAndWindowCommandsShareTheList) {
  for (int id = 100; id < 160; ++id) writeAccount(std::to_string(id), "n", "/v");
  std::thread loader([this] {
    for (int i = 0; i < 20; ++i) store.loadAllAccounts();
  });
  for (int i = 0; i < 200; ++i) {
    click(i % 60);
    store.showAccountMenu();
    form.setText(kMaterialFolderEdit, "/v" + std::to_string(i));
  }
  loader.join();

  store.loadAllAccounts();
  EXPECT_EQ(form.rowCount(), 60);
  EXPECT_EQ(form.cell(59, column::kNumber), "60");
}

TEST_F(AccountStoreTest, OverlappingReloadsNeverMixTheirRows) {
  for (int id = 100; id < 140; ++id) writeAccount(std::to_string(id), "n", "/v");
  std::atomic<int> mostRows = 0;
  int observer = form.subscribe([&](const form::Change& change) {
    if (change.what != form::Change::What::Rows) return;
    int rows = form.rowCount();
    for (int seen = mostRows; rows > seen && !mostRows.compare_exchange_weak(seen, rows);) {
    }
  });
  auto reload = [this] {
    for (int i = 0; i < 20; ++i) store.loadAllAccounts();
  };
  std::thread startUpLoader(reload);
  reload();  // "读取所有账号" meanwhile
  startUpLoader.join();
  form.unsubscribe(observer);

  EXPECT_EQ(mostRows, 40);
  ASSERT_EQ(form.rowCount(), 40);
  for (int row = 0; row < 40; ++row) {
    EXPECT_EQ(form.cell(row, column::kNumber), std::to_string(row + 1));
    EXPECT_EQ(form.cell(row, column::kAccountId), std::to_string(100 + row));
  }
}

}  // namespace
}  // namespace vidrella::accounts
