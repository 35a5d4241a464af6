#include "accounts/account_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/file_util.h"
#include "json/json_document.h"
#include "temp_dir.h"

namespace vidrella::accounts {
namespace {

using vidrella::testing::TempDir;

class AccountFilesTest : public ::testing::Test {
 protected:
  std::string write(std::string_view name, std::string_view bytes) {
    return dir.write(files::joinPath("data/list", name), bytes);
  }
  std::vector<std::string> listedIds() const {
    std::vector<std::string> ids;
    for (const auto& entry : accounts.list()) ids.push_back(entry.id);
    return ids;
  }

  TempDir dir;
  AccountFiles accounts{dir.path()};
};

TEST_F(AccountFilesTest, ListsJsonFilesOnlyInNameOrderWithoutRegardToCase) {
  write("b.json", "{}");
  write("A.JSON", "{}");
  write("101.json", "{}");
  write("100.json", "{}");
  write("notes.txt", "{}");
  write("json", "{}");
  std::filesystem::create_directories(files::toFsPath(dir.file("data/list/folder.json")));

  EXPECT_EQ(listedIds(), (std::vector<std::string>{"100", "101", "A", "b"}));
  EXPECT_EQ(accounts.list().front().path, files::joinPath(accounts.listFolder(), "100.json"));
}

TEST_F(AccountFilesTest, MissingFolderListsNothingAndGivesTheFirstId) {
  EXPECT_TRUE(accounts.list().empty());
  EXPECT_EQ(accounts.nextFreeId(), "100");
}

TEST_F(AccountFilesTest, NextIdIsTheSmallestFreeFromHundred) {
  for (const char* name : {"100.json", "101.json", "103.json", "99.json", "abc.json"}) write(name, "{}");
  EXPECT_EQ(accounts.nextFreeId(), "102");
  write("102.JSON", "{}");  // the same file as 102.json where names ignore case
  EXPECT_EQ(accounts.nextFreeId(), "104");
}

TEST_F(AccountFilesTest, NextIdSkipsTheProfileFolderADeletedAccountLeftBehind) {
  write("100.json", "{}");
  std::filesystem::create_directories(files::toFsPath(accounts.profileFolder("101")));
  std::filesystem::create_directories(files::toFsPath(accounts.profileFolder("102")));
  EXPECT_EQ(accounts.nextFreeId(), "103");
}

TEST_F(AccountFilesTest, ReadForListTakesMembersAndFallsBackToTheFileName) {
  struct Case {
    const char* bytes;
    AccountRecord expected;
  };
  const Case cases[] = {
      {R"({"昵称":"小明","素材目录":"/v/小明","缓存id":"100"})", {"小明", "/v/小明", "100"}},
      {"\xEF\xBB\xBF{\"昵称\":\"bom\",\"缓存id\":\"100\"}", {"bom", "", "100"}},
      {R"({"昵称":"n","缓存id":"100"})", {"n", "", "100"}},  // the member names the account
      {R"({"昵称":"n"})", {"n", "", "105"}},                 // no id member: the file's
      {R"({"昵称":"n","缓存id":""})", {"n", "", "105"}},
      {R"({"昵称":"n","缓存id":"../../x"})", {"n", "", "105"}},  // an id that could leave the folder
      {R"({"缓存id":106})", {"", "", "106"}},                    // a number reads as its digits
      {R"(["not", "an object"])", {"", "", "105"}},
      {"{broken", {"", "", "105"}},
      {"", {"", "", "105"}},
  };
  for (const auto& c : cases) {
    std::string path = write("105.json", c.bytes);
    EXPECT_EQ(AccountFiles::readForList({path, "105"}), c.expected) << c.bytes;
  }
}

TEST_F(AccountFilesTest, HostileFilesAreListedAsBrokenAccountsAndNeverRewritten) {
  // A nickname nested far beyond any file of ours: listed as a broken account, no crash.
  std::string deep =
      write("105.json", "{\"昵称\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
  std::string problem;
  EXPECT_EQ(AccountFiles::readForList({deep, "105"}, &problem), (AccountRecord{"", "", "105"}));

  // Over 1 MB: not read, named in the message, never saved over.
  std::string big = write("106.json", R"({"昵称":"大","缓存id":"106"})");
  std::filesystem::resize_file(files::toFsPath(big), kMaxAccountFileBytes + 1);
  EXPECT_EQ(AccountFiles::readForList({big, "106"}, &problem), (AccountRecord{"", "", "106"}));
  EXPECT_NE(problem.find(big), std::string::npos);
  EXPECT_FALSE(accounts.updateNickname("106", "新"));
  EXPECT_FALSE(accounts.updateMaterialFolder("106", "/v"));
  EXPECT_EQ(std::filesystem::file_size(files::toFsPath(big)), kMaxAccountFileBytes + 1);

  std::string member = R"({"昵称":"满","缓存id":"107"})";
  std::string limit = write("107.json", member + std::string(kMaxAccountFileBytes - member.size(), ' '));
  problem.clear();
  EXPECT_EQ(AccountFiles::readForList({limit, "107"}, &problem), (AccountRecord{"满", "", "107"}));
  EXPECT_EQ(problem, "");
}

// An operator's edit half done or a sync tool's copy: the file may hold the account's folder, id and
// proxy, so no update writes over it, whatever the update and whether or not a missing file is created.
TEST_F(AccountFilesTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  const std::string broken[] = {
      R"({"昵称":"练习号2","素材目录":"/v","缓存id":"101","代理":"http://10.0.0.1:8080",})",
      "\x01\x02 garbage",
      R"(["an", "array"])",
      "",
  };
  for (const std::string& bytes : broken) {
    write("101.json", bytes);
    EXPECT_FALSE(accounts.updateNickname("101", "练习号2")) << bytes;
    EXPECT_FALSE(accounts.updateNickname("101", "练习号2", AccountFiles::IfMissing::Skip)) << bytes;
    EXPECT_FALSE(accounts.updateMaterialFolder("101", "/new")) << bytes;
    EXPECT_FALSE(accounts.updateEditedMembers("101", "/new", "", "")) << bytes;
    EXPECT_EQ(dir.read("data/list/101.json"), bytes);
  }
}

// Its proxy is unknown rather than "none"; a missing file is an account without one.
TEST_F(AccountFilesTest, TheProxyOfAFileThatCannotBeReadIsUnknown) {
  const std::string file = files::joinPath(files::joinPath("data", "list"), "101.json");
  struct Case {
    std::string bytes;
    std::string problem;
  };
  const Case cases[] = {
      {R"({"代理":"http://10.0.0.1:8080",})", file + ": 不是有效的 JSON"},
      {"[]", file + ": 不是有效的 JSON"},
      {R"({"代理":"http://10.0.0.1:8080"})" + std::string(kMaxAccountFileBytes, ' '), file + ": 超过 1 MB"},
  };
  for (const Case& c : cases) {
    write("101.json", c.bytes);
    std::string problem;
    EXPECT_EQ(accounts.proxyOf("101", &problem), std::nullopt) << c.bytes.substr(0, 40);
    EXPECT_EQ(problem, c.problem);
  }
  write("101.json", R"({"代理":"http://10.0.0.1:8080"})");
  EXPECT_EQ(accounts.proxyOf("101"), "http://10.0.0.1:8080");
  EXPECT_EQ(accounts.proxyOf("102"), "");
}

TEST_F(AccountFilesTest, UsableIdsCannotNameAnotherFolder) {
  for (const char* id : {"100", "12345", "abc", "小明"}) EXPECT_TRUE(isUsableCacheId(id)) << id;
  for (const char* id : {"", "../100", "a/b", "a\\b", "C:x", "1\n2"}) EXPECT_FALSE(isUsableCacheId(id)) << id;
  EXPECT_EQ(accounts.accountFile("../100"), "");
  EXPECT_EQ(accounts.profileFolder("a/b"), "");
  EXPECT_EQ(accounts.profileFolder("101"),
            files::joinPath(files::joinPath(dir.path(), "huancun"), "tavro101"));
}

TEST_F(AccountFilesTest, UpdatesKeepEveryOtherMemberAndItsPlace) {
  write("100.json", R"({"昵称":"小明","额外":{"a":[1,2]},"素材目录":"/old","缓存id":"100","尾":"t"})");

  ASSERT_TRUE(accounts.updateMaterialFolder("100", "/new"));
  ASSERT_TRUE(accounts.updateNickname("100", "大明"));

  JsonDocument doc;
  ASSERT_TRUE(doc.loadFile(accounts.accountFile("100")));
  EXPECT_EQ(doc.toText(), R"({"昵称":"大明","额外":{"a":[1,2]},"素材目录":"/new","缓存id":"100","尾":"t"})");
}

// The login setup's thread writes the nickname while the window's 修改账号信息 writes the folder, each
// through its own AccountFiles: every round keeps both changes.
TEST_F(AccountFilesTest, ConcurrentNicknameAndFolderWritesOfOneFileLoseNothing) {
  write("100.json", R"({"昵称":"自动获取","素材目录":"/m","缓存id":"100","尾":"t"})");
  for (int round = 0; round < 150; ++round) {
    std::string nickname = "昵称" + std::to_string(round);
    std::string folder = "/m" + std::to_string(round);
    std::atomic<int> go{0};  // not a std::latch: MinGW's latch can miss its wake-up under Wine
    auto arrive = [&go] {
      ++go;
      while (go.load() < 2) std::this_thread::yield();
    };
    {
      std::jthread login([&] {
        arrive();
        AccountFiles(dir.path()).updateNickname("100", nickname);
      });
      std::jthread modify([&] {
        arrive();
        AccountFiles(dir.path()).updateMaterialFolder("100", folder);
      });
    }
    JsonDocument doc;
    ASSERT_TRUE(doc.loadFile(accounts.accountFile("100")));
    ASSERT_EQ(doc.getText("昵称"), nickname) << "round " << round;
    ASSERT_EQ(doc.getText("素材目录"), folder) << "round " << round;
    ASSERT_EQ(doc.getText("尾"), "t");
  }
}

TEST_F(AccountFilesTest, NicknameOfAMissingFileIsSkippedWhenAsked) {
  EXPECT_FALSE(accounts.updateNickname("102", "新", AccountFiles::IfMissing::Skip));
  EXPECT_FALSE(std::filesystem::exists(files::toFsPath(accounts.accountFile("102"))));
}

TEST_F(AccountFilesTest, WritesCreateTheFolderAndLeaveNoTemporaryFiles) {
  ASSERT_TRUE(accounts.create({"自动获取", "", "100"}));
  ASSERT_TRUE(accounts.updateNickname("101", "新"));  // no file yet: a record with the one member

  EXPECT_TRUE(dir.read("data/list/100.json")
                  .starts_with(R"({"昵称":"自动获取","素材目录":"","缓存id":"100","身份标识":")"));
  EXPECT_EQ(dir.read("data/list/101.json"), R"({"昵称":"新"})");
  int entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(files::toFsPath(accounts.listFolder())))
    ++entries;
  EXPECT_EQ(entries, 2);
}

TEST_F(AccountFilesTest, EachCreatedAccountHasAnIdentityOfItsOwnAndAnOlderFileTakesItsCacheId) {
  ASSERT_TRUE(accounts.create({"自动获取", "", "100"}));
  std::string first = accounts.identityOf("100");
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(accounts.identityOf("100"), first) << "lasting";
  ASSERT_TRUE(accounts.remove("100"));
  ASSERT_TRUE(accounts.create({"自动获取", "", "100"}));
  EXPECT_NE(accounts.identityOf("100"), first) << "a later account on the same id";

  write("101.json", R"({"昵称":"甲","x":1})");
  EXPECT_EQ(accounts.identityOf("101"), "101");
  EXPECT_EQ(dir.read("data/list/101.json"), R"({"昵称":"甲","x":1,"身份标识":"101"})") << "written once";
  ASSERT_TRUE(accounts.updateNickname("101", "乙"));
  EXPECT_EQ(accounts.identityOf("101"), "101");

  write("102.json", "not json");
  EXPECT_EQ(accounts.identityOf("102"), "");
  EXPECT_EQ(dir.read("data/list/102.json"), "not json");
  EXPECT_EQ(accounts.identityOf("103"), "") << "no file";
}

TEST_F(AccountFilesTest, RemoveDeletesOnlyTheAccountFile) {
  write("100.json", "{}");
  std::filesystem::create_directories(files::toFsPath(accounts.profileFolder("100")));

  EXPECT_TRUE(accounts.remove("100"));
  EXPECT_FALSE(accounts.remove("100"));
  EXPECT_FALSE(dir.exists("data/list/100.json"));
  EXPECT_TRUE(dir.exists("huancun/tavro100"));
}

}  // namespace
}  // namespace vidrella::accounts
