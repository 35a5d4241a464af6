// The real program run with --headless: the settings file a Windows installation left behind goes in
// and comes back out by the rules of the settings file.

#include <gtest/gtest.h>
#include <signal.h>

#include "common/file_util.h"
#include "common/text.h"
#include "program_runner.h"
#include "settings/ini_file.h"
#include "temp_dir.h"

namespace vidrella::testing {
namespace {

using settings::IniFile;

std::string settingsPath(const TempDir& dir) {
  return dir.file("data/setsoft.ini");
}

// A settings file as the Windows program writes it: GBK bytes, CR LF, escaped line breaks and quotes,
// blanks around values, keys in another case, an empty value, a radio set by hand to "0".
std::string windowsSettingsFile() {
  std::string text =
      "[编辑框]\r\n"
      "编辑框_简介模板内容=第一行><br><第二行 #引号{title}#引号\r\n"
      "编辑框_GOOGLE=   C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe  \r\n"
      "编辑框_视频素材目录=D:\\素材\\视频\r\n"
      "编辑框_禁止指定时间=\r\n"
      "编辑框_随机封面目录=\r\n"
      "编辑框_视频间隔=90\r\n"
      "[单选框]\r\n"
      "单选框_删除=假\r\n"
      "单选框_移动=真\r\n"
      "单选框1=0\r\n"
      "单选框2=假\r\n";
  return text::toGbk(text);
}

TEST(Headless, WindowsSettingsFileComesBackPreserved) {
  TempDir dir;
  dir.write("data/setsoft.ini", windowsSettingsFile());
  auto result =
      runProgram({"--headless", "--data-dir", dir.path(), "--set", "编辑框_视频间隔=60"}, dir.path());
  ASSERT_EQ(result.exitCode, 0) << result.err;

  IniFile ini(settingsPath(dir));
  auto edit = [&](const char* key) { return ini.value("编辑框", key).value_or("<missing>"); };
  auto radio = [&](const char* key) { return ini.value("单选框", key).value_or("<missing>"); };
  EXPECT_EQ(edit("编辑框_简介模板内容"), "第一行><br><第二行 #引号{title}#引号");
  EXPECT_EQ(edit("编辑框_google"), "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe");
  EXPECT_EQ(edit("编辑框_视频素材目录"), "D:\\素材\\视频");
  EXPECT_EQ(edit("编辑框_禁止指定时间"), "1点2点13点14点");  // empty: the design text
  EXPECT_EQ(edit("编辑框_随机封面目录"), dir.file("img"));   // empty: <run>/img
  EXPECT_EQ(edit("编辑框_视频间隔"), "60");                  // --set wins over the file
  EXPECT_EQ(edit("放弃秒"), "300");
  EXPECT_EQ(radio("单选框_删除"), "假");
  EXPECT_EQ(radio("单选框_移动"), "真");
  EXPECT_EQ(radio("单选框1"), "真");  // anything but 假 selects
  EXPECT_EQ(radio("单选框2"), "假");
  EXPECT_EQ(radio("单选框_混合标签"), "真");
  std::string first = ini.value("组合框", "组合框_一级分类").value_or("");
  EXPECT_TRUE(first.starts_with("军事<|>10<||>文化<|>12<||>")) << first;
  EXPECT_TRUE(first.ends_with("<||>0<|>军事")) << first;
  EXPECT_EQ(text::countNoCase(first, "<||>"), 26u);
  EXPECT_EQ(ini.value("组合框", "组合框_二级分类").value_or(""), "军事<|>1<||>0<|>军事");

  // The file is GBK with CR LF line ends.
  std::string bytes = readText(settingsPath(dir));
  EXPECT_NE(bytes.find(text::toGbk("[编辑框]\r\n")), std::string::npos);
  EXPECT_EQ(bytes.find("\xe7\xbc\x96"), std::string::npos) << "no UTF-8 bytes of 编";
}

TEST(Headless, RefusedSetEndsWithCodeTwoAndWritesNothing) {
  TempDir dir;
  dir.write("data/setsoft.ini", windowsSettingsFile());
  for (const char* bad : {"编辑框_没有这个=1", "选择框_自动放弃=也许", "按钮26=1"}) {
    auto result = runProgram({"--headless", "--data-dir", dir.path(), "--set", bad}, dir.path());
    EXPECT_EQ(result.exitCode, 2) << bad;
    EXPECT_NE(result.err.find(std::string(bad).substr(0, std::string(bad).find('='))), std::string::npos)
        << result.err;
    EXPECT_EQ(readText(settingsPath(dir)), windowsSettingsFile());
  }
  auto unknown = runProgram({"--headless", "--data-dir", dir.path(), "--frobnicate"}, dir.path());
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("--frobnicate"), std::string::npos);
}

TEST(Headless, VersionAndHelp) {
  TempDir dir;
  auto version = runProgram({"--version"}, dir.path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "1.6\n");
  auto help = runProgram({"--help"}, dir.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--headless"), std::string::npos);
  EXPECT_FALSE(files::isDirectory(dir.file("data"))) << "neither starts the program";
}

TEST(Headless, PracticeServesUntilSigtermThenClosesAndSaves) {
  TempDir dir;
  pid_t pid = startProgram({"--headless", "--practice", "--data-dir", dir.path(), "--set", "放弃秒=120"},
                           dir.file("program"));
  ASSERT_GT(pid, 0);
  bool timedOut = false;
  // Still serving well after the start-up tick.
  waitForExit(pid, 2.5, &timedOut);
  ASSERT_TRUE(timedOut) << readText(dir.file("program.err"));
  EXPECT_NE(readText(dir.file("program.out")).find("http://127.0.0.1:"), std::string::npos);
  EXPECT_FALSE(dir.exists("data/setsoft.ini"));
  kill(pid, SIGTERM);
  EXPECT_EQ(waitForExit(pid, 10), 0) << readText(dir.file("program.err"));
  EXPECT_EQ(IniFile(settingsPath(dir)).value("编辑框", "放弃秒").value_or(""), "120");
}

}  // namespace
}  // namespace vidrella::testing
