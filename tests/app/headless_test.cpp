// The real program run with --headless: the settings file a Windows installation left behind goes in
// and comes back out by the rules of the settings file.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "accounts/account_files.h"
#include "common/file_util.h"
#include "common/text.h"
#include "eventually.h"
#include "program_runner.h"
#include "settings/ini_file.h"
#include "temp_dir.h"

namespace vidrella::testing {
namespace {

using settings::IniFile;

// The one place that knows where the settings live under a data folder. The path is returned
// whether or not the file exists, so tests use it both for seeding and for checking the result.
std::string settingsPath(const TempDir& dir) {
  return dir.file("data/setsoft.ini");
}

// The program serving the practice platform on `dir` with its output in `name`.out and .err, killed
// when the test ends, however it ends.
struct PracticeProgram {
  // The process is started first, because pid is declared before the two paths. It gets no
  // --start, so it just serves the practice platform until a signal ends it.
  PracticeProgram(const TempDir& dir, const std::string& name)
      : pid(startProgram({"--headless", "--practice", "--data-dir", dir.path()}, dir.file(name))),
        out(dir.file(name + ".out")),
        err(dir.file(name + ".err")) {}
  ~PracticeProgram() {
    // A pid that is not positive must not reach kill: 0 would signal the test's own process group
    // and -1 every process the user may signal.
    if (pid <= 0) return;
    // SIGKILL gives the program no chance to shut down in order, so this path saves no settings.
    // The wait that follows collects the child so that it does not stay behind as a zombie.
    kill(pid, SIGKILL);
    waitForExit(pid, kProgramHangSeconds);
  }
  // Polls the captured output until the practice address shows up, since the program starts up in
  // parallel with the test. Tests call this before they rely on the program being up.
  bool serves() const {
    return pid > 0 &&
           eventually([&] { return readText(out).find("http://127.0.0.1:") != std::string::npos; });
  }
  std::string errors() const { return readText(err); }

  pid_t pid;
  // Paths of the captured output, not its text; the files are read afresh whenever they are asked
  // for.
  std::string out, err;
};

// A port of 127.0.0.1 this test listens on while it lives ("" when none could be had).
struct TakenPort {
  // Asks the system for any free port and then reads back which one it was. If binding or
  // listening fails, port stays empty, which the tests check before they use it.
  TakenPort() : socket(::socket(AF_INET, SOCK_STREAM, 0)) {
    // The zeroed structure leaves the port at 0, which makes bind choose a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(socket, 1) != 0)
      return;
    // getsockname takes the buffer size in length and replaces the address with the bound one,
    // which now holds the real port.
    socklen_t length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    // The port is stored in network byte order: the bytes 0x1F 0x90 become 8080.
    port = std::to_string(ntohs(address.sin_port));
  }
  ~TakenPort() { close(socket); }
  // The object owns its descriptor. A copy would close the same number a second time, perhaps
  // after it had been given to another file.
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;

  int socket;
  std::string port;
};

// A port of 127.0.0.1 that was free a moment ago.
std::string freePort() {
  // The text is taken out before the temporary is destroyed, and its destructor then closes the
  // socket. The caller gets a number on which nothing listens any more, not a reservation.
  return TakenPort().port;
}

// A settings file as the Windows program writes it: GBK bytes, CR LF, escaped line breaks and quotes,
// blanks around values, keys in another case, an empty value, a radio set by hand to "0".
std::string windowsSettingsFile() {
  // The keys left out matter too: there is no 放弃秒 and no 单选框_混合标签, so the test can see what the
  // program fills in for them.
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
  // The literals above are UTF-8 in the source; the conversion yields the bytes that a Chinese
  // Windows program would have written.
  return text::toGbk(text);
}

TEST(Headless, WindowsSettingsFileComesBackPreserved) {
  TempDir dir;
  dir.write("data/setsoft.ini", windowsSettingsFile());
  // Without --start or a serving option the program loads the file, applies --set, saves and ends
  // by itself, so the file can be read as soon as this returns.
  auto result =
      runProgram({"--headless", "--data-dir", dir.path(), "--set", "编辑框_视频间隔=60"}, dir.path());
  ASSERT_EQ(result.exitCode, 0) << result.err;

  IniFile ini(settingsPath(dir));
  // The marker keeps a key that is absent apart from one that is present with an empty value.
  auto edit = [&](const char* key) { return ini.value("编辑框", key).value_or("<missing>"); };
  auto radio = [&](const char* key) { return ini.value("单选框", key).value_or("<missing>"); };
  EXPECT_EQ(edit("编辑框_简介模板内容"), "第一行><br><第二行 #引号{title}#引号");
  // The key was seeded as GOOGLE and is looked up in lower case, so case must not matter. The
  // blanks around the path are gone, while the one inside "Program Files" stays.
  EXPECT_EQ(edit("编辑框_google"), "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe");
  EXPECT_EQ(edit("编辑框_视频素材目录"), "D:\\素材\\视频");
  EXPECT_EQ(edit("编辑框_禁止指定时间"), "1点2点13点14点");  // empty: the design text
  EXPECT_EQ(edit("编辑框_随机封面目录"), dir.file("img"));   // empty: <run>/img
  EXPECT_EQ(edit("编辑框_视频间隔"), "60");                  // --set wins over the file
  // This key was not in the seeded file, so 300 is the program's own default.
  EXPECT_EQ(edit("放弃秒"), "300");
  EXPECT_EQ(radio("单选框_删除"), "假");
  EXPECT_EQ(radio("单选框_移动"), "真");
  EXPECT_EQ(radio("单选框1"), "真");  // anything but 假 selects
  EXPECT_EQ(radio("单选框2"), "假");
  EXPECT_EQ(radio("单选框_混合标签"), "真");
  std::string first = ini.value("组合框", "组合框_一级分类").value_or("");
  // Combo boxes are stored as text<|>value pairs joined by <||>, followed by a closing piece that
  // puts the number first.
  EXPECT_TRUE(first.starts_with("军事<|>10<||>文化<|>12<||>")) << first;
  EXPECT_TRUE(first.ends_with("<||>0<|>军事")) << first;
  // 26 separators make 27 pieces: 26 categories and the closing "0<|>军事". The second-level box
  // below has one separator, hence a single category and its closing piece.
  EXPECT_EQ(text::countNoCase(first, "<||>"), 26u);
  EXPECT_EQ(ini.value("组合框", "组合框_二级分类").value_or(""), "军事<|>1<||>0<|>军事");

  // The file is GBK with CR LF line ends.
  std::string bytes = readText(settingsPath(dir));
  // The raw bytes are searched because reading through IniFile would hide which encoding and line
  // ends are on disk.
  EXPECT_NE(bytes.find(text::toGbk("[编辑框]\r\n")), std::string::npos);
  EXPECT_EQ(bytes.find("\xe7\xbc\x96"), std::string::npos) << "no UTF-8 bytes of 编";
}

TEST(Headless, RefusedSetEndsWithCodeTwoAndWritesNothing) {
  TempDir dir;
  dir.write("data/setsoft.ini", windowsSettingsFile());
  // An unknown control, a check box value that is neither 真 nor 假, and a button, which takes no
  // value.
  for (const char* bad : {"编辑框_没有这个=1", "选择框_自动放弃=也许", "按钮26=1"}) {
    auto result = runProgram({"--headless", "--data-dir", dir.path(), "--set", bad}, dir.path());
    EXPECT_EQ(result.exitCode, 2) << bad;
    // The message must name the control, that is, the part before "=": for "选择框_自动放弃=也许" it is
    // "选择框_自动放弃".
    EXPECT_NE(result.err.find(std::string(bad).substr(0, std::string(bad).find('='))), std::string::npos)
        << result.err;
    // Compared byte for byte inside the loop, so a refused run that merely rewrote the file in
    // another form would also be caught.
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
  // The whole output is compared, so nothing else may be printed there, and a new version number
  // has to be entered here too.
  EXPECT_EQ(version.out, "1.6\n");
  auto help = runProgram({"--help"}, dir.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--headless"), std::string::npos);
  EXPECT_FALSE(files::isDirectory(dir.file("data"))) << "neither starts the program";
}

TEST(Headless, PracticeServesUntilSigtermThenClosesAndSaves) {
  TempDir dir;
  // 120 differs from the default of 300, so finding it in the file at the end proves that this
  // run's value was saved.
  pid_t pid = startProgram({"--headless", "--practice", "--data-dir", dir.path(), "--set", "放弃秒=120"},
                           dir.file("program"));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] {
    return readText(dir.file("program.out")).find("http://127.0.0.1:") != std::string::npos;
  })) << readText(dir.file("program.err"));
  // Running out of time is the wanted result here: timedOut becomes true only if the process is
  // still alive after 2.5 seconds.
  bool timedOut = false;
  // Still serving well after the start-up tick.
  waitForExit(pid, 2.5, &timedOut);
  ASSERT_TRUE(timedOut) << readText(dir.file("program.err"));
  // The value from --set is held in memory while the program serves; the file first appears during
  // the orderly shutdown that SIGTERM starts below.
  EXPECT_FALSE(dir.exists("data/setsoft.ini"));
  kill(pid, SIGTERM);
  EXPECT_EQ(waitForExit(pid, kProgramHangSeconds), 0) << readText(dir.file("program.err"));
  EXPECT_EQ(IniFile(settingsPath(dir)).value("编辑框", "放弃秒").value_or(""), "120");
}

// A debugger, valgrind or a sanitizer sees one process from the first instruction: the program does not
// start itself again, and runs with the environment it was given, no variable added.
TEST(Headless, RunsAsStartedWithTheEnvironmentItWasGiven) {
  TempDir dir;
  PracticeProgram program(dir, "program");
  ASSERT_TRUE(program.serves()) << program.errors();

  // Nothing is left out, so this is the test's own environment, which the child should have
  // inherited unchanged.
  std::vector<std::string> given = environmentWithout({});
  std::vector<std::string> running;
  // Linux shows here the environment block the process was started with, its entries ended by zero
  // bytes. Had the program executed itself again with an extra variable, the new block would
  // appear under the same pid.
  std::string block = readText("/proc/" + std::to_string(program.pid) + "/environ");
  for (std::size_t at = 0, end; at < block.size(); at = end + 1) {
    // The last entry may lack its zero byte; find then gives npos and the size takes its place.
    // For "A=1\0B=2\0" the entries end at 3 and 7, and the next start, 8, ends the loop.
    end = std::min(block.find('\0', at), block.size());
    running.push_back(block.substr(at, end - at));
  }
  // Sorting both sides makes the comparison one of content, independent of the order of the
  // entries.
  std::sort(given.begin(), given.end());
  std::sort(running.begin(), running.end());
  EXPECT_EQ(running, given);
}

// Commands that cannot do their job say why and end with the code the README gives; none saves.
TEST(Headless, CommandsThatCannotDoTheirJobSayWhyAndEndNonZero) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  // A folder of its own for the cases that need a valid account, so the deliberately bad data
  // folders beside it do not disturb it.
  const std::string run = dir.file("run");
  accounts::AccountFiles(run).create({"灰鹭", dir.file("m101"), "101"});
  dir.write("m101/one.mp4", "video");
  dir.write("a-file", "not a folder");
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string says;
  };
  // Code 2 goes with input or folders that cannot be used, 3 with a login without a window or a
  // browser that does not work, and 1 with a check that finds no accounts. /bin/false exists but
  // exits at once, so it passes for a program file and still fails as a browser.
  std::vector<Case> cases = {
      {{"--headless", "--data-dir", dir.file("a-file")}, 2, "not a folder"},
      {{"--headless", "--data-dir", "/dev/null"}, 2, "not a folder"},
      {{"--headless", "--data-dir", "/proc/vidrella-no-folder-here"}, 2, "cannot be created"},
      {{"--headless", "--login", "999", "--data-dir", run}, 2, "账号 999 不存在"},
      {{"--headless", "--login", "101", "--data-dir", run}, 3, "没有窗口"},
      {{"--headless", "--start", "--data-dir", run, "--set", "编辑框_google=/bin/false"}, 3, "/bin/false"},
      {{"--headless", "--start", "--data-dir", run, "--set", "编辑框_单账号上传=0"}, 2, "编辑框_单账号上传"},
      {{"--headless", "--check-accounts", "--data-dir", dir.file("no-accounts")}, 1, "没有账号"},
      {{"--headless", "--time-scale", "1e-300", "--data-dir", run}, 2, "--time-scale"},
      {{"--report", "--since", "2026-13-45", "--data-dir", run}, 2, "YYYY-MM-DD"},
  };
  if (geteuid() != 0) {  // permissions do not hold back root
    std::filesystem::create_directories(dir.file("locked"));
    // Read and execute without write: the folder can be entered, but nothing can be created in it.
    std::filesystem::permissions(dir.file("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    cases.push_back({{"--headless", "--data-dir", dir.file("locked")}, 2, "cannot be"});
  }
  for (const Case& c : cases) {
    auto result = runProgram(c.arguments, dir.path());
    EXPECT_EQ(result.exitCode, c.code) << c.arguments[2] << " " << c.arguments[3] << "\n" << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
  // Several cases used this folder with otherwise valid settings, and none of them may have saved.
  EXPECT_FALSE(dir.exists("run/data/setsoft.ini"));
  EXPECT_FALSE(dir.exists("huancun/tavro999"));
}

TEST(Headless, ASecondProgramOnTheSameDataFolderIsRefusedUntilTheFirstIsGone) {
  TempDir dir;
  PracticeProgram program(dir, "first");
  pid_t first = program.pid;
  ASSERT_GT(first, 0);
  ASSERT_TRUE(program.serves()) << program.errors();

  // The same command is repeated at the end of the test, so the first program's presence is the
  // only thing that can make it fail here.
  auto second =
      runProgram({"--headless", "--data-dir", dir.path(), "--set", "编辑框_视频间隔=61"}, dir.path());
  EXPECT_EQ(second.exitCode, 4) << second.err;
  // The message must name the process that holds the folder, which lets the operator find it.
  EXPECT_NE(second.err.find("进程 " + std::to_string(first)), std::string::npos) << second.err;
  // The lock must therefore not rest on the file merely being there: the next start still has to
  // be refused with code 4.
  std::filesystem::remove(dir.file("data/.instance.lock"));  // a stray delete frees nothing
  auto afterDelete = runProgram({"--headless", "--data-dir", dir.path()}, dir.path());
  EXPECT_EQ(afterDelete.exitCode, 4) << afterDelete.err;
  EXPECT_EQ(runProgram({"--report", "--data-dir", dir.path()}, dir.path()).exitCode, 0)
      << "reading needs no lock";
  EXPECT_FALSE(dir.exists("data/setsoft.ini"));

  kill(first, SIGKILL);  // a killed program leaves no lock behind
  // kill returns before the process is gone, so the test waits for its end before it tries the
  // folder again.
  waitForExit(first, kProgramHangSeconds);
  auto after =
      runProgram({"--headless", "--data-dir", dir.path(), "--set", "编辑框_视频间隔=61"}, dir.path());
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(IniFile(settingsPath(dir)).value("编辑框", "编辑框_视频间隔").value_or(""), "61");
}

// Over a remote shell: the commands that print need no display; the window says what to use instead.
TEST(Headless, PrintingCommandsNeedNoDisplay) {
  // Removed from the child's environment, so the result does not depend on whether the tests run
  // on a desktop.
  const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  TempDir dir;
  accounts::AccountFiles(dir.path()).create({"灰鹭", dir.file("m101"), "101"});
  dir.write("m101/day1.mp4", "video");
  dir.write("m101/day1.jpg", "jpeg");
  auto check = runProgram({"--practice", "--check-accounts", "--data-dir", dir.path(), "--time-scale", "0.2"},
                          dir.path(), kProgramHangSeconds, noDisplay);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("可以发布"), std::string::npos) << check.out;
  auto report =
      runProgram({"--report", "--data-dir", dir.path()}, dir.path(), kProgramHangSeconds, noDisplay);
  EXPECT_EQ(report.exitCode, 0) << report.err;
  auto profile = runProgram({"--write-platform-profile", "--data-dir", dir.path()}, dir.path(),
                            kProgramHangSeconds, noDisplay);
  EXPECT_EQ(profile.exitCode, 0) << profile.err;
  // No --headless and no printing command, so this start wants the window; it must end with code 2
  // rather than crash or hang.
  auto window = runProgram({"--data-dir", dir.path()}, dir.path(), kProgramHangSeconds, noDisplay);
  EXPECT_EQ(window.exitCode, 2) << window.err;
  EXPECT_NE(window.err.find("--headless"), std::string::npos) << window.err;
}

// Without the practice platform asked for, nothing goes to the real one.
TEST(Headless, APracticePlatformThatCannotStartPublishesNothing) {
  TempDir dir;
  setenv("VIDRELLA_BROWSER_HEADLESS", "1", 1);
  accounts::AccountFiles(dir.path()).create({"灰鹭", dir.file("m101"), "101"});
  dir.write("m101/day1.mp4", "video");
  // Must outlive the program run below, since its destructor gives the port back.
  const TakenPort taken;
  ASSERT_NE(taken.port, "");
  auto result = runProgram({"--headless", "--start", "--practice=" + taken.port, "--data-dir", dir.path(),
                            "--set", "选择框_自动循环=假"},
                           dir.path());
  EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
  EXPECT_NE(result.err.find("练习平台无法启动"), std::string::npos) << result.err;
  // The blanks on both sides keep the match to the account number as a word of its own; a path
  // containing "m101" does not count.
  EXPECT_EQ(result.out.find(" 101 "), std::string::npos) << "no attempt was made\n" << result.out;
}

// A console that cannot serve as asked ends the program with code 2 before anything starts, and says why.
TEST(Headless, AConsoleThatCannotServeEndsWithCodeTwoBeforeAnythingStarts) {
  const TakenPort taken;
  ASSERT_NE(taken.port, "");
  struct Case {
    std::vector<std::string> arguments;
    std::string why;
  };
  const std::vector<Case> cases = {
      {{"--console", "0.0.0.0:" + freePort()}, "没有设置控制台密码"},
      {{"--set", "编辑框_控制台地址=192.168.77.1:8080"}, "没有设置控制台密码"},
      {{"--console", "[::1"}, "控制台地址无效"},
      {{"--console", "70000"}, "控制台地址无效"},
      {{"--console", taken.port}, "无法在 127.0.0.1:" + taken.port + " 上监听"},
      {{"--console", freePort(), "--console-cert", "/nonexistent/cert.pem", "--console-key",
        "/nonexistent/key.pem"},
       "证书或私钥文件无法读取"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so a file saved by one cannot be blamed on the next.
    TempDir dir;
    // --start is included on purpose: the refusal must come before the run it asks for.
    std::vector<std::string> arguments = {"--headless", "--start", "--data-dir", dir.path()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runProgram(arguments, dir.path());
    EXPECT_EQ(result.exitCode, 2) << c.arguments.back() << "\n" << result.err;
    EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
    EXPECT_FALSE(dir.exists("data/setsoft.ini")) << "nothing was saved";
    EXPECT_EQ(result.out.find("console:"), std::string::npos) << result.out;
  }
}

TEST(Headless, TheConsoleServesUntilSigtermAndItsPasswordIsKeptAsAHashOnly) {
  TempDir dir;
  // The test needs to know the port beforehand, both to build the expected address line and to
  // connect to it.
  const std::string port = freePort();
  pid_t pid = startProgram({"--headless", "--data-dir", dir.path(), "--console", "127.0.0.1:" + port, "--set",
                            "编辑框_控制台密码=手机上的 pw"},
                           dir.file("program"));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] {
    return readText(dir.file("program.out")).find("console: http://127.0.0.1:" + port + "/") !=
           std::string::npos;
  })) << readText(dir.file("program.err"));
  httplib::Client client("127.0.0.1", std::stoi(port));
  // "pw" is the last word of the real password, so a comparison that accepted a part of it would
  // show up here.
  const auto wrong = client.Post("/api/login", R"({"password":"pw"})", "application/json");
  // The result is empty when no answer arrived, so it has to be tested before the status is read
  // through it.
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  const auto right = client.Post("/api/login", R"({"password":"手机上的 pw"})", "application/json");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  bool timedOut = false;
  waitForExit(pid, 2.5, &timedOut);  // still serving well after the start-up tick
  ASSERT_TRUE(timedOut) << readText(dir.file("program.err"));
  kill(pid, SIGTERM);
  EXPECT_EQ(waitForExit(pid, kProgramHangSeconds), 0) << readText(dir.file("program.err"));

  // Read after the program has ended, because the settings are written on shutdown.
  const std::string stored = IniFile(settingsPath(dir)).value("编辑框", "编辑框_控制台密码").value_or("");
  EXPECT_TRUE(stored.starts_with("pbkdf2-sha256$310000$")) << stored;
  const std::string file = readText(settingsPath(dir));
  EXPECT_EQ(file.find("pw"), std::string::npos) << "never in the clear";
  for (const char* name : {"program.out", "program.err"})
    EXPECT_EQ(readText(dir.file(name)).find("手机上的"), std::string::npos) << "never printed";
  // Masking with perms::all leaves just the nine access bits and the special ones, and these must
  // equal 0600: no access for group or others.
  EXPECT_EQ(std::filesystem::status(settingsPath(dir)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The journal keeps both logins with the client's address.
  std::string journal;
  // All files in the folder are joined, so the test does not depend on how the journal names them.
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("logs")))
    journal += readText(entry.path().string());
  // This looks for the refused login, whose detail reads "wrong password". Matching raw text also
  // fixes the order of the fields.
  EXPECT_NE(
      journal.find(R"("kind":"console","id":"","action":"login","client":"127.0.0.1","detail":"密码错误")"),
      std::string::npos)
      << journal;
}

}  // namespace
}  // namespace vidrella::testing
