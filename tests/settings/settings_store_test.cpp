#include "settings/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <functional>
#include <map>

#include "common/file_util.h"
#include "common/text.h"
#include "settings/ini_file.h"
#include "temp_dir.h"

#ifdef __linux__
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vidrella::settings {
namespace {

// Every edit box of the window counts, whatever the design holds.
int editBoxCount(const form::FormModel& window) {
  return static_cast<int>(window.namesOfKind(form::ControlKind::EditBox).size());
}

using form::ControlKind;
using form::FormModel;
using text::fromGbk;
using text::toGbk;

// A settings file as the Windows program leaves it: GBK bytes, CR LF, escaped line breaks and quotes,
// blanks around values, keys in another case, comments, duplicates, empty values.
const std::string kWindowsFile = toGbk(
    ";Vidrella 设置\r\n"
    "[编辑框]\r\n"
    "编辑框_账号序列=3\r\n"
    "编辑框_单账号上传=  5  \r\n"
    "编辑框_视频间隔=\t90\r\n"
    "编辑框_循环间隔=\r\n"
    "放弃秒=200\r\n"
    "放弃秒=999\r\n"
    "编辑框_禁止指定时间=\r\n"
    "编辑框_视频素材目录=D:\\素材\\视频\r\n"
    "编辑框_简介模板内容=第一行#引号{title}#引号><br><第二行 {nick}><br><\r\n"
    "编辑框_GOOGLE=C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\r\n"
    "编辑框_随机封面目录=\r\n"
    "编辑框_固定标签=\"原创+视频+搞笑\"\r\n"
    ";编辑框_账号标识=555\r\n"
    "[单选框]\r\n"
    "单选框_删除=假\r\n"
    "单选框_移动=真\r\n"
    "单选框_选择视频_随机=假\r\n"
    "单选框_选择视频_顺序=0\r\n"
    "单选框AI标签=\r\n"
    "单选框_系统推荐标签=否\r\n"
    "单选框_混合标签=假\r\n"
    "单选框1= 假 \r\n"
    "单选框2=真\r\n"
    "[组合框]\r\n"
    "组合框_一级分类=旧<|>1<||>0<|>旧\r\n");

class SettingsStoreTest : public ::testing::Test {
 protected:
  std::string settingsPath() const {
    return files::joinPath(files::joinPath(run.path(), "data"), "setsoft.ini");
  }
  std::string stored(std::string_view section, std::string_view key) const {
    return IniFile(settingsPath()).value(section, key).value_or("<missing>");
  }
  std::string fileText() const { return fromGbk(*files::readFile(settingsPath())); }

  testing::TempDir run;
  SettingsStore store{run.path()};
};

TEST_F(SettingsStoreTest, WindowsFileGoesThroughRestoreAndSaveWithEveryValuePreserved) {
  run.write("data/setsoft.ini", kWindowsFile);
  FormModel window;
  const std::string img = files::joinPath(run.path(), "img");
  window.setText("编辑框_随机封面目录", img);  // start-up does this before the restore
  std::string path = settingsPath();
  EXPECT_EQ(store.restoreEditBoxes(window, path), editBoxCount(window));
  EXPECT_EQ(store.restoreRadioButtons(window, path), 12);

  const std::map<std::string, std::string> edits = {
      {"编辑框_账号序列", "3"},
      {"编辑框_单账号上传", "5"},
      {"编辑框_视频间隔", "90"},
      {"编辑框_循环间隔", "80"},
      {"放弃秒", "200"},
      {"编辑框_禁止指定时间", "1点2点13点14点"},
      {"编辑框_视频素材目录", "D:\\素材\\视频"},
      {"编辑框_简介模板内容", "第一行\"{title}\"\r\n第二行 {nick}\r\n"},
      {"编辑框_google", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"},
      {"编辑框_随机封面目录", img},
      {"编辑框_固定标签", "原创+视频+搞笑"},
      {"编辑框_账号标识", "100"},
      {"编辑框_使用过视频目录", ""},
      {"编辑框_系统标签个数", "8"},
  };
  for (const auto& [name, value] : edits) EXPECT_EQ(window.text(name), value) << name;

  const std::map<std::string, bool> radios = {{"单选框1", false},
                                              {"单选框2", true},
                                              {"单选框_本地封面", true},
                                              {"单选框_本地随机封面", false},
                                              {"单选框标签固定", false},
                                              {"单选框ai标签", false},
                                              {"单选框_系统推荐标签", true},
                                              {"单选框_混合标签", false},
                                              {"单选框_选择视频_随机", false},
                                              {"单选框_选择视频_顺序", true},
                                              {"单选框_删除", false},
                                              {"单选框_移动", true}};
  for (const auto& [name, checked] : radios) EXPECT_EQ(window.checked(name), checked) << name;

  // The category loader fills the combo boxes after start-up.
  window.setComboItems("组合框_一级分类", {{"军事", 4}, {"体育", 5}});
  window.setComboSelection("组合框_一级分类", 0);
  window.setComboItems("组合框_二级分类", {{"说\"唱\"", 7}});
  // The edited account's proxy belongs to the account's file: its password never reaches the settings.
  window.setText("编辑框_账号代理", "http://user:secret-pass@10.0.0.1:8080");

  EXPECT_EQ(store.saveSettings(window, path), "保存成功");
  EXPECT_EQ(path, settingsPath());

  // Every edit box is written, empty ones included, with its escapes; keys keep the file's spelling.
  EXPECT_EQ(stored("编辑框", "编辑框_简介模板内容"), "第一行#引号{title}#引号><br><第二行 {nick}><br><");
  EXPECT_EQ(stored("编辑框", "编辑框_循环间隔"), "80");
  EXPECT_EQ(stored("编辑框", "编辑框_使用过视频目录"), "");
  EXPECT_EQ(stored("编辑框", "编辑框_随机封面目录"), img);
  for (const auto& name : window.namesOfKind(ControlKind::EditBox)) {
    if (name == "编辑框_账号代理") continue;
    EXPECT_EQ(SettingsStore::unescapeEditText(stored("编辑框", name)), window.text(name)) << name;
  }
  EXPECT_EQ(stored("编辑框", "编辑框_账号代理"), "<missing>");
  for (const auto& [name, checked] : radios) EXPECT_EQ(stored("单选框", name), checked ? "真" : "假") << name;
  EXPECT_EQ(stored("组合框", "组合框_一级分类"), "军事<|>4<||>体育<|>5<||>0<|>军事");
  EXPECT_EQ(stored("组合框", "组合框_二级分类"), "说#引号唱#引号<|>7<||>-1<|>");

  const std::string text = fileText();
  EXPECT_THAT(text, ::testing::StartsWith(";Vidrella 设置\r\n[编辑框]\r\n编辑框_账号序列=3\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("\r\n放弃秒=200\r\n放弃秒=999\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("\r\n编辑框_GOOGLE=C:\\Program Files"));
  EXPECT_THAT(text, ::testing::HasSubstr("\r\n;编辑框_账号标识=555\r\n编辑框_账号标识=100\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("\r\n单选框AI标签=假\r\n"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("选择框")));  // check boxes are not stored
  EXPECT_EQ(text::countNoCase(text, "编辑框_google="), 1u);
  EXPECT_EQ(text::countNoCase(text, "\n"), text::countNoCase(text, "\r\n"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("secret-pass")));

  // A fresh start reads back exactly the state that was saved.
  FormModel next;
  store.restoreEditBoxes(next, path);
  store.restoreRadioButtons(next, path);
  for (const auto& name : window.namesOfKind(ControlKind::EditBox))
    EXPECT_EQ(next.text(name), name == "编辑框_账号代理" ? "" : window.text(name)) << name;
  for (const auto& [name, checked] : radios) EXPECT_EQ(next.checked(name), checked) << name;
}

TEST_F(SettingsStoreTest, EditTextComesBackAsTyped) {
  FormModel window;
  window.setText("编辑框_简介模板内容", "a\r\nb\nc\rd \"q\" 'x' ><br>< #引号");
  window.setText("编辑框_固定标签", "  blanks  ");
  window.setText("编辑框_禁止指定时间", "");  // emptied by the operator
  std::string path;
  store.saveEditBoxes(window, path);

  FormModel next;
  store.restoreEditBoxes(next, path);
  // Line breaks come back as CR LF; what was typed as an escape comes back as what it stands for.
  EXPECT_EQ(next.text("编辑框_简介模板内容"), "a\r\nb\r\nc\r\nd \"q\" 'x' \r\n \"");
  EXPECT_EQ(next.text("编辑框_固定标签"), "blanks");
  EXPECT_EQ(stored("编辑框", "编辑框_禁止指定时间"), "");
  EXPECT_EQ(next.text("编辑框_禁止指定时间"), "1点2点13点14点");
}

#ifndef _WIN32  // there the folder's access rules apply
TEST_F(SettingsStoreTest, AGridPasswordMakesTheFileOwnerOnly) {
  namespace fs = std::filesystem;
  FormModel window;
  std::string path;
  window.setText("编辑框_浏览器网格", "http://127.0.0.1:4444");
  store.saveAll(window, path);
  window.setText("编辑框_浏览器网格", "https://ops:grid-secret@grid.example:4444");
  store.saveAll(window, path);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The webhook's address (its token) or its signing secret, either alone, makes the file owner-only.
TEST_F(SettingsStoreTest, AWebhookAddressOrSecretMakesTheFileOwnerOnly) {
  namespace fs = std::filesystem;
  for (std::string_view edit : {"编辑框_通知地址", "编辑框_通知密钥"}) {
    FormModel window;
    std::string path;
    store.saveAll(window, path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    window.setText(edit, "https://hook.example/send?key=token");
    store.saveAll(window, path);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << edit;
  }
}
#endif

TEST_F(SettingsStoreTest, RadioValuesOtherThanFalseSelect) {
  struct Case {
    std::string value;
    bool deleteChecked, moveChecked;
  };
  // 单选框_删除 is checked at design; the file's value for 单选框_移动 decides.
  for (const Case& c : std::vector<Case>{{"真", false, true},
                                         {"0", false, true},
                                         {"否", false, true},
                                         {"假", true, false},
                                         {"", true, false},
                                         {"\"\"", true, false}}) {
    run.write("data/setsoft.ini", toGbk("[单选框]\r\n单选框_移动=" + c.value + "\r\n"));
    FormModel window;
    std::string path;
    store.restoreRadioButtons(window, path);
    EXPECT_EQ(window.checked("单选框_删除"), c.deleteChecked) << c.value;
    EXPECT_EQ(window.checked("单选框_移动"), c.moveChecked) << c.value;
  }
}

TEST_F(SettingsStoreTest, EmptyPathBecomesTheDefaultAndCreatesTheDataFolder) {
  EXPECT_FALSE(files::isDirectory(files::joinPath(run.path(), "data")));
  FormModel window;
  std::string path;
  EXPECT_EQ(store.restoreEditBoxes(window, path), editBoxCount(window));
  EXPECT_EQ(path, settingsPath());
  EXPECT_TRUE(files::isDirectory(files::joinPath(run.path(), "data")));
  EXPECT_EQ(window.text("编辑框_视频间隔"), "80");  // no file: design texts stay

  path.clear();
  EXPECT_EQ(store.saveComboBoxes(window, path), 3);
  EXPECT_EQ(path, settingsPath());
  EXPECT_EQ(fileText(),
            "[组合框]\r\n组合框_一级分类=-1<|>\r\n组合框_二级分类=-1<|>\r\n组合框_通知格式=-1<|>\r\n");
}

TEST_F(SettingsStoreTest, SkipListLeavesControlsOutButTheyStillCount) {
  FormModel window;
  std::string path;
  EXPECT_EQ(store.saveEditBoxes(window, path, "编辑框_google|放弃秒||编辑框_视频间隔X|编辑框_账号标识"),
            editBoxCount(window));
  EXPECT_EQ(store.saveRadioButtons(window, path, "单选框1|单选框2"), 12);
  EXPECT_EQ(store.saveComboBoxes(window, path, "组合框_一级分类|组合框_二级分类|组合框_通知格式"), 3);
  for (auto name : {"编辑框_google", "放弃秒", "编辑框_账号标识"})
    EXPECT_EQ(stored("编辑框", name), "<missing>");
  EXPECT_EQ(stored("编辑框", "编辑框_视频间隔"), "80");
  EXPECT_EQ(stored("单选框", "单选框1"), "<missing>");
  EXPECT_EQ(stored("单选框", "单选框_删除"), "真");
  EXPECT_THAT(fileText(), ::testing::Not(::testing::HasSubstr("[组合框]")));

  // Names are compared case-sensitively.
  FormModel small({{.name = "窗口", .kind = ControlKind::Window},
                   {.name = "Edit_A", .kind = ControlKind::EditBox, .parent = "窗口", .designText = "a"}});
  store.saveEditBoxes(small, path, "edit_a");
  EXPECT_EQ(stored("编辑框", "Edit_A"), "a");
}

TEST_F(SettingsStoreTest, CheckBoxesReturnToTheirDesignStates) {
  FormModel window;
  window.setChecked("选择框_自动放弃", false);
  window.setChecked("选择框_禁止指定时间", true);
  std::string path;
  store.saveSettings(window, path);
  FormModel next;
  store.restoreEditBoxes(next, path);
  store.restoreRadioButtons(next, path);
  EXPECT_TRUE(next.checked("选择框_自动放弃"));
  EXPECT_FALSE(next.checked("选择框_禁止指定时间"));
}

TEST_F(SettingsStoreTest, RecommendedSettingsChangeTheWindowOnly) {
  FormModel window;
  window.setChecked("选择框_自动循环", false);
  window.setChecked("选择框_自动放弃", false);
  window.setText("放弃秒", "5");
  SettingsStore::applyRecommendedSettings(window);
  EXPECT_TRUE(window.checked("选择框_自动循环"));
  EXPECT_TRUE(window.checked("选择框_自动放弃"));
  EXPECT_EQ(window.text("放弃秒"), "300");
  EXPECT_EQ(window.text("编辑框_视频间隔"), "60");
  EXPECT_EQ(window.text("按钮3"), "已设置为作者推荐");
  EXPECT_FALSE(run.exists("data"));

  std::string path;
  store.saveSettings(window, path);
  EXPECT_EQ(stored("编辑框", "编辑框_视频间隔"), "60");
  FormModel next;
  store.restoreEditBoxes(next, path);
  EXPECT_EQ(next.text("按钮3"), "设置为作者推荐配置");
}

TEST_F(SettingsStoreTest, SaveMessageFollowsEvenAFailedWrite) {
  FormModel window;
  std::string path = files::joinPath(run.path(), "missing/folder/setsoft.ini");
  EXPECT_EQ(store.saveSettings(window, path), "保存成功");
  EXPECT_FALSE(run.exists("missing"));
}

#ifdef __linux__
// Counts the files renamed into a folder while `action` runs: each atomic replace is one.
int replacesDuring(const std::string& folder, const std::function<void()>& action) {
  int watch = ::inotify_init1(IN_NONBLOCK);
  ::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO);
  action();
  int replaces = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      ++replaces;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  return replaces;
}

TEST_F(SettingsStoreTest, SavingReplacesTheFileOnceWithEveryKind) {
  files::ensureDirectory(files::joinPath(run.path(), "data"));
  files::writeFileAtomically(settingsPath(), kWindowsFile);
  FormModel window;
  window.setText("放弃秒", "120");
  window.setChecked("单选框_删除", true);
  std::string path = settingsPath();
  EXPECT_EQ(replacesDuring(files::joinPath(run.path(), "data"), [&] { store.saveSettings(window, path); }),
            1);
  EXPECT_EQ(stored("编辑框", "放弃秒"), "120");
  EXPECT_EQ(stored("单选框", "单选框_删除"), "真");
  EXPECT_EQ(stored("组合框", "组合框_一级分类"), SettingsStore::comboValue(window, "组合框_一级分类"));
}

TEST_F(SettingsStoreTest, StartUpRemovesTemporaryFilesOfKilledSavesAndReportsUnreadableFiles) {
  files::ensureDirectory(files::joinPath(run.path(), "data"));
  files::writeFileAtomically(settingsPath(), kWindowsFile);
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string stray = "data/setsoft.ini.tmp-" + std::to_string(child) + "-0";
  run.write(stray, "half a file");

  FormModel window;
  std::string path;
  EXPECT_EQ(store.restoreAll(window, path), "");
  EXPECT_FALSE(run.exists(stray));
  EXPECT_EQ(window.text("放弃秒"), "200");

  std::filesystem::resize_file(files::toFsPath(path), IniFile::kMaxFileBytes + 1);
  FormModel untouched;
  EXPECT_NE(store.restoreAll(untouched, path).find(path), std::string::npos);
  EXPECT_EQ(untouched.text("放弃秒"), FormModel().text("放弃秒"));
  EXPECT_FALSE(store.saveAll(untouched, path));
  EXPECT_EQ(std::filesystem::file_size(files::toFsPath(path)), IniFile::kMaxFileBytes + 1);
}
#endif

}  // namespace
}  // namespace vidrella::settings
