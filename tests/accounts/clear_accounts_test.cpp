#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "account_fixture.h"
#include "accounts/clear_path_safety.h"
#ifndef _WIN32
#include "desktop/desktop_shell.h"
#endif

namespace vidrella::accounts {
namespace {

using Strings = std::vector<std::string>;

TEST(ClearPathSafety, WindowsFormNeedsADriveFolderThatIsNotTheRoot) {
  struct Case {
    const char* path;
    bool safe;
  };
  const Case cases[] = {
      {"C:\\Vidrella\\data\\list\\", true},
      {"d:/tools/vidrella/data/list/", true},
      {"C:\\\\Vidrella\\\\data\\\\list\\\\", true},
      {"C:\\", false},
      {"C:/", false},
      {"C:\\\\", false},  // collapses to the root
      {"C://", false},
      {"C:", false},
      {"\\\\server\\share\\list\\", false},
      {"1:\\data\\", false},
      {"data\\list\\", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSafeFolderToClearWindows(c.path), c.safe) << c.path;
}

TEST(ClearPathSafety, PosixFormNeedsAnAbsoluteFolderThatIsNotTheRoot) {
  struct Case {
    const char* path;
    bool safe;
  };
  const Case cases[] = {
      {"/home/op/vidrella/data/list/", true},
      {"//opt//vidrella//data//list//", true},
      {"/a/b/../list", true},
      {"/", false},
      {"//", false},
      {"///", false},
      {"/./", false},
      {"/tmp/..", false},
      {"/a/b/../../", false},
      {"data/list/", false},
      {"./data/list", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSafeFolderToClearPosix(c.path), c.safe) << c.path;
}

#ifndef _WIN32
// Points the desktop trash of this process into the test's own folder, so a clear never touches the
// trash of the user who runs the tests.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& home) {
    // The home must exist: the trash beside it is used only for files on the home's file system.
    std::filesystem::create_directories(files::toFsPath(home));
    saveAndSet("HOME", home.c_str(), home_);
    saveAndSet("XDG_DATA_HOME", nullptr, dataHome_);
  }
  ~ScopedHome() {
    restore("HOME", home_);
    restore("XDG_DATA_HOME", dataHome_);
  }

 private:
  static void saveAndSet(const char* name, const char* value, std::optional<std::string>& saved) {
    if (const char* old = std::getenv(name)) saved = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  static void restore(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      ::setenv(name, saved->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> home_;
  std::optional<std::string> dataHome_;
};
#endif

class ClearAccountsTest : public ::testing::Test, public testing::AccountFixture {
 protected:
  void SetUp() override {
    for (const char* id : {"100", "101"}) {
      writeAccount(id, "n", "/v");
      std::filesystem::create_directories(files::toFsPath(store.files().profileFolder(id)));
    }
    writeAccountFile("notes.txt", "kept");
    store.loadAllAccounts();
  }
  bool profileExists(const char* id) const {
    return std::filesystem::is_directory(files::toFsPath(store.files().profileFolder(id)));
  }
};

#ifndef _WIN32
// Trashing through the desktop's own trash (Qt), which the Windows cross build does not have.
class DesktopTrashTest : public ClearAccountsTest {
 protected:
  void SetUp() override {
    ClearAccountsTest::SetUp();
    shell.trash = &desktopShell;
  }
  desktop::DesktopShell desktopShell;
};

TEST_F(DesktopTrashTest, SendsTheAccountFilesToTheTrashAndKeepsTheProfiles) {
  ScopedHome home(dir.file("home"));
  const std::string content = dir.read(files::joinPath(listRelative(), "100.json"));

  ClearResult result = store.clearAccounts();

  EXPECT_TRUE(result.folderAccepted);
  EXPECT_EQ(result.trashed, 2);
  EXPECT_EQ(result.notTrashed, 0);
  EXPECT_EQ(form.rowCount(), 0);
  EXPECT_FALSE(accountFileExists("100"));
  EXPECT_FALSE(accountFileExists("101"));
  EXPECT_EQ(dir.read(files::joinPath(listRelative(), "notes.txt")), "kept");
  EXPECT_TRUE(profileExists("100"));
  EXPECT_TRUE(profileExists("101"));
  // In the trash, restorable: the file and its restore record.
  EXPECT_EQ(dir.read("home/.local/share/Trash/files/100.json"), content);
  EXPECT_TRUE(dir.exists("home/.local/share/Trash/info/101.json.trashinfo"));
  EXPECT_TRUE(messages.shown.empty());
}
TEST_F(DesktopTrashTest, WithoutAUsableTrashTheFilesStayWhereTheyWere) {
  // A home whose data folder cannot exist: Qt would then drop the files below the working folder.
  dir.write("home/.local", "a file where the data folder should be");
  ScopedHome home(dir.file("home"));
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::create_directories(files::toFsPath(dir.file("work")));
  std::filesystem::current_path(files::toFsPath(dir.file("work")));

  ClearResult result = store.clearAccounts();
  std::filesystem::current_path(previous);

  EXPECT_EQ(result.trashed, 0);
  EXPECT_EQ(result.notTrashed, 2);
  EXPECT_TRUE(accountFileExists("100"));
  EXPECT_TRUE(accountFileExists("101"));
  EXPECT_FALSE(dir.exists("work/files"));
  EXPECT_FALSE(dir.exists("work/info"));
  EXPECT_EQ(messages.shown.size(), 1u);
}
#endif

TEST_F(ClearAccountsTest, FilesTheTrashRefusesStayAndAreNamed) {
  shell.refuseTrash = true;

  ClearResult result = store.clearAccounts();

  EXPECT_TRUE(result.folderAccepted);
  EXPECT_EQ(result.trashed, 0);
  EXPECT_EQ(result.notTrashed, 2);
  EXPECT_EQ(form.rowCount(), 0);
  EXPECT_TRUE(accountFileExists("100"));
  EXPECT_TRUE(accountFileExists("101"));
  EXPECT_EQ(messages.shown, (Strings{"以下账号文件未能移到回收站，仍在原处：\n100.json\n101.json"}));
}

TEST_F(ClearAccountsTest, AMissingFolderEmptiesTheListOnly) {
  std::filesystem::remove_all(files::toFsPath(store.files().listFolder()));
  ClearResult result = store.clearAccounts();
  EXPECT_FALSE(result.folderAccepted);
  EXPECT_EQ(form.rowCount(), 0);
  EXPECT_TRUE(profileExists("100"));
}

class RelativeRunFolderTest : public ::testing::Test {};

TEST_F(RelativeRunFolderTest, AFolderThatFailsTheSafetyTestKeepsItsFiles) {
  // A run folder given as a relative path fails the test; the clear must then leave every file alone.
  vidrella::testing::TempDir dir;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(files::toFsPath(dir.path()));
  dir.write("run/data/list/100.json", "{}");
  {
    form::FormModel form(testing::accountDesign());
    testing::RecordingShell shell;
    testing::RecordingMessages messages;
    AccountStore store("run", form, shell, messages);
    store.loadAllAccounts();
    EXPECT_EQ(form.rowCount(), 1);

    EXPECT_FALSE(store.clearAccounts().folderAccepted);
    EXPECT_EQ(form.rowCount(), 0);
  }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(dir.exists("run/data/list/100.json"));
}

}  // namespace
}  // namespace vidrella::accounts
