/*
 * Pins down how IniFile reads, changes and saves GBK ini files, with section names, keys and
 * values passed as UTF-8. The static readString and writeString do one lookup or one change per
 * call; an IniFile object takes several setValue calls and writes them with one save. Reads and
 * writes share the same matching: letter case is ignored and the first of several equal sections
 * or keys counts. A file that could not be read is never saved over, whether it is a folder, a
 * FIFO or too large. TempDir gives each test its own folder.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>

#include "common/file_util.h"
#include "common/text.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vidrella::settings {
namespace {

using text::fromGbk;
using text::toGbk;

// 乚 is 0x81 0x5D in GBK (its second byte is "]"); 丄 is 0x81 0x41 and 乤 is 0x81 0x61 (second bytes
// "A" and "a"), so a byte-wise case fold would confuse them.
const std::string kFile = toGbk(
    "; settings written by hand\r\n"
    "orphan=before any section\r\n"
    "[Main]\r\n"
    "Key=plain\r\n"
    "  spaced  =  \t padded\tvalue \t \r\n"
    "dq=\"quoted\"\r\n"
    "sq='single'\r\n"
    "mixed=\"half'\r\n"
    "lonely=\"\r\n"
    "empty=\r\n"
    "emptyq=\"\"\r\n"
    "inner=a \"b\" c\r\n"
    "blankquoted=  \" x \"  \r\n"
    "eq=a=b=c\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    ";hidden=commented out\r\n"
    "noequals\r\n"
    "lf=unix line\n"
    "中文键=中文值\r\n"
    "\r\n"
    "[main]\r\n"
    "late=only in the second section\r\n"
    "[乚]\r\n"
    "丄=trail byte A\r\n"
    "[ 编辑框 ] ; trailing comment\r\n"
    "last=no line end");

// One file holds the awkward lines together, so a misread header or line also shows in the lookups
// after it. nullopt means the key was not found, which differs from an empty value: "empty" and
// "emptyq" both give "".
TEST(IniFile, ReadsByTheProfileRules) {
  testing::TempDir dir;
  IniFile file(dir.write("setsoft.ini", kFile));
  struct Case {
    std::string section, key;
    std::optional<std::string> expected;
  };
  // Blanks around a value go first, then one pair of equal quotes, so the quoted " x " keeps its
  // inner blanks. Quotes that do not match, or a single one, stay in the value. The key ends at
  // the first "=", so eq gives a=b=c. Lines before the first header belong to no section, not even
  // to the one with an empty name. Text after a header's "]" is ignored.
  const std::vector<Case> cases = {
      {"Main", "Key", "plain"},
      {"MAIN", "kEY", "plain"},
      {"main", "spaced", "padded\tvalue"},
      {" main ", " spaced ", "padded\tvalue"},
      {"main", "dq", "quoted"},
      {"main", "sq", "single"},
      {"main", "mixed", "\"half'"},
      {"main", "lonely", "\""},
      {"main", "empty", ""},
      {"main", "emptyq", ""},
      {"main", "inner", "a \"b\" c"},
      {"main", "blankquoted", " x "},
      {"main", "eq", "a=b=c"},
      {"main", "dup", "first"},
      {"main", ";hidden", std::nullopt},
      {"main", "hidden", std::nullopt},
      {"main", "noequals", std::nullopt},
      {"main", "lf", "unix line"},
      {"main", "中文键", "中文值"},
      {"main", "late", std::nullopt},  // the first of two sections wins
      {"main", "orphan", std::nullopt},
      {"", "orphan", std::nullopt},
      {"乚", "丄", "trail byte A"},
      {"乚", "乤", std::nullopt},
      {"编辑框", "last", "no line end"},
      {"missing", "Key", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file.value(c.section, c.key), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(IniFile::readString(file.path(), "main", "none", "fallback"), "fallback");
  // Without a fallback argument, a missing file gives an empty string, not an error.
  EXPECT_EQ(IniFile::readString(dir.file("absent.ini"), "main", "Key"), "");
}

TEST(IniFile, CutsLongValuesOnACharacterBoundary) {
  testing::TempDir dir;
  std::string ascii(12000, 'x');
  std::string chinese;
  for (int i = 0; i < 6000; ++i) chinese += "中";  // two GBK bytes each
  IniFile file(dir.write("long.ini", toGbk("[s]\r\nascii=" + ascii + "\r\neven=" + chinese + "\r\nodd=a" +
                                           chinese + "\r\nshort=\"" + std::string(10239, 'y') + "\"\r\n")));
  // Values are cut at 10239 bytes, counted in GBK and not in UTF-8.
  EXPECT_EQ(file.value("s", "ascii"), std::string(10239, 'x'));
  // 5119 characters take 10238 bytes and one more would need 10240, so the last byte stays unused.
  // In "odd" the leading "a" shifts the count to 1 + 2 * 5119 = 10239, which fits exactly.
  EXPECT_EQ(toGbk(*file.value("s", "even")).size(), 10238u);  // the 5120th character would not fit
  EXPECT_EQ(toGbk(*file.value("s", "odd")).size(), 10239u);
  // The stored text is 10241 bytes with its quotes. They have to come off before the cut, or the
  // closing one would be lost and the opening one would stay in the value.
  EXPECT_EQ(file.value("s", "short"), std::string(10239, 'y'));
}

// One write and the whole file expected after it; before and after are held as UTF-8 and turned
// into GBK for the disk.
struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // nullopt: no file
  std::string section, key, value;
  std::string after;
};

TEST(IniFile, WritesChangeOneLineAndKeepTheRest) {
  // A replaced line keeps the file's spelling of the key and its own line end but loses the blanks
  // around key and "=": "  K = old " becomes "K=new". A new key goes after the section's last
  // non-blank line, ahead of the blank lines that separate it from the next section. Values are
  // written untouched, so one given with outer blanks and quotes would read back without them.
  const std::vector<WriteCase> cases = {
      {"creates the file", std::nullopt, "s", "k", "v", "[s]\r\nk=v\r\n"},
      {"replaces a value, other lines byte for byte", "; c\n[s]\r\n  K = old \r\nother = 1\n\n[t]\r\nx=1",
       "s", "k", "new", "; c\n[s]\r\nK=new\r\nother = 1\n\n[t]\r\nx=1"},
      {"adds a key after the section's last line", "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", "s", "c", "3",
       "[s]\r\na=1\r\nc=3\r\n\r\n[t]\r\nb=2\r\n"},
      {"adds a key to a last line without line end", "[s]\r\na=1", "s", "b", "2", "[s]\r\na=1\r\nb=2\r\n"},
      {"adds a key to an empty section", "[s]\r\n[t]\r\n", "s", "a", "1", "[s]\r\na=1\r\n[t]\r\n"},
      {"appends a section", "[s]\r\na=1", "t", "b", "2", "[s]\r\na=1\r\n[t]\r\nb=2\r\n"},
      {"first duplicate key", "[s]\r\nk=1\r\nk=2\r\n", "s", "K", "9", "[s]\r\nk=9\r\nk=2\r\n"},
      {"first duplicate section", "[s]\r\na=1\r\n[S]\r\nb=1\r\n", "s", "b", "2",
       "[s]\r\na=1\r\nb=2\r\n[S]\r\nb=1\r\n"},
      {"a commented key is not the key", "[s]\r\n;k=1\r\n", "s", "k", "2", "[s]\r\n;k=1\r\nk=2\r\n"},
      {"blanks and quotes written as given", "", "s", "k", "  \"x\"  ", "[s]\r\nk=  \"x\"  \r\n"},
      {"empty value", "[s]\r\nk=1\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
      {"Chinese names and values", "[编辑框]\r\n放弃秒=1\r\n", "编辑框", "放弃秒", "三百",
       "[编辑框]\r\n放弃秒=三百\r\n"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    std::string path = dir.file("setsoft.ini");
    // An empty string still creates a file, of zero bytes; only nullopt leaves the path without
    // one.
    if (c.before) dir.write("setsoft.ini", toGbk(*c.before));
    EXPECT_TRUE(IniFile::writeString(path, c.section, c.key, c.value)) << c.what;
    EXPECT_EQ(dir.read("setsoft.ini"), toGbk(c.after)) << c.what;
  }
}

TEST(IniFile, FileBytesAreGbk) {
  testing::TempDir dir;
  ASSERT_TRUE(IniFile::writeString(dir.file("a.ini"), "编辑框", "编辑框_视频间隔", "八十"));
  // The expected bytes are spelled out instead of made with toGbk, so a conversion that is wrong
  // in the same way in both directions still shows here.
  EXPECT_EQ(dir.read("a.ini"),
            "[\xB1\xE0\xBC\xAD\xBF\xF2]\r\n\xB1\xE0\xBC\xAD\xBF\xF2_\xCA\xD3\xC6\xB5\xBC\xE4"
            "\xB8\xF4=\xB0\xCB\xCA\xAE\r\n");
  EXPECT_EQ(IniFile::readString(dir.file("a.ini"), "编辑框", "编辑框_视频间隔"), "八十");
}

TEST(IniFile, RefusesWritesThatWouldBreakTheFile) {
  testing::TempDir dir;
  const std::string before = "[s]\r\nk=1\r\n";
  std::string path = dir.write("a.ini", before);
  // Each of these would read back as something else: a line break starts a new line, "k=x" would
  // become key k, "[k]" a header, ";k" a comment, and "a]b" would end the header early. Blank keys
  // and empty section names are refused too.
  const std::vector<std::array<std::string, 3>> bad = {{"s", "k", "two\r\nlines"},
                                                       {"s", "k", "lf\n[s]"},
                                                       {"s", "k=x", "1"},
                                                       {"s", "", "1"},
                                                       {"s", "  ", "1"},
                                                       {"s", "[k]", "1"},
                                                       {"s", ";k", "1"},
                                                       {"a]b", "k", "1"},
                                                       {"", "k", "1"},
                                                       {"a\nb", "k", "1"}};
  for (const auto& [section, key, value] : bad) {
    EXPECT_FALSE(IniFile::writeString(path, section, key, value)) << section << "/" << key << "/" << value;
    EXPECT_EQ(dir.read("a.ini"), before);
  }
  // Writing creates a missing file but not its missing folders.
  EXPECT_FALSE(IniFile::writeString(dir.file("no/such/folder/a.ini"), "s", "k", "1"));
  EXPECT_FALSE(dir.exists("no"));
}

TEST(IniFile, NeverSavesOverAFileItCouldNotRead) {
  testing::TempDir dir;
  std::string path = dir.file("folder.ini");
  std::filesystem::create_directory(files::toFsPath(path));
  IniFile file(path);
  EXPECT_FALSE(file.readable());
  // setValue changes only the object's own contents and so succeeds; the refusal comes from save,
  // which has to remember that the read failed.
  EXPECT_TRUE(file.setValue("s", "k", "v"));
  EXPECT_FALSE(file.save());
  EXPECT_TRUE(std::filesystem::is_directory(files::toFsPath(path)));
}

TEST(IniFile, RefusesFilesOverSixteenMegabytesAndNeverSavesOverThem) {
  testing::TempDir dir;
  std::string path = dir.write("setsoft.ini", "[s]\r\nk=1\r\n");
  // Growing the file pads it with zero bytes and leaves the ten bytes of real content at the
  // front, where the last check of this part looks for them.
  std::filesystem::resize_file(files::toFsPath(path), IniFile::kMaxFileBytes + 1);
  IniFile file(path);
  EXPECT_FALSE(file.readable());
  EXPECT_NE(file.problem().find(path), std::string::npos);
  EXPECT_NE(file.problem().find("16 MB"), std::string::npos);
  EXPECT_FALSE(file.value("s", "k").has_value());
  EXPECT_FALSE(IniFile::writeString(path, "s", "k", "2"));
  EXPECT_EQ(std::filesystem::file_size(files::toFsPath(path)), IniFile::kMaxFileBytes + 1);
  EXPECT_EQ(dir.read("setsoft.ini").substr(0, 10), "[s]\r\nk=1\r\n");

  // The limit itself is still allowed: exactly kMaxFileBytes is read, one byte more is not.
  std::filesystem::resize_file(files::toFsPath(path), IniFile::kMaxFileBytes);
  EXPECT_TRUE(IniFile(path).readable());
  EXPECT_EQ(IniFile(path).problem(), "");
}

#ifndef _WIN32
TEST(IniFile, AFifoIsReportedAndLeftAlone) {
  testing::TempDir dir;
  std::string path = dir.file("setsoft.ini");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  IniFile file(path);  // an ordinary open would wait here for a writer for ever
  EXPECT_FALSE(file.readable());
  EXPECT_NE(file.problem().find(path), std::string::npos);
  // The write must return as well, and must not put a regular file in the FIFO's place.
  EXPECT_FALSE(IniFile::writeString(path, "s", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_fifo(files::toFsPath(path)));
}

TEST(IniFile, SavesThroughASymbolicLinkToItsTarget) {
  testing::TempDir dir;
  std::string target = dir.write("shared/setsoft.ini", "[s]\r\nk=1\r\n");
  std::string link = dir.file("data/setsoft.ini");
  files::ensureDirectory(dir.file("data"));
  // The relative target is resolved from the link's own folder, data, so it leads to shared beside
  // it. A save that renamed a new file over the link would replace the link and leave the target
  // at k=1.
  std::filesystem::create_symlink("../shared/setsoft.ini", files::toFsPath(link));
  ASSERT_TRUE(IniFile::writeString(link, "s", "k", "2"));
  EXPECT_TRUE(std::filesystem::is_symlink(files::toFsPath(link)));
  EXPECT_EQ(dir.read("shared/setsoft.ini"), "[s]\r\nk=2\r\n");
  EXPECT_EQ(IniFile::readString(link, "s", "k"), "2");
}
#endif

TEST(IniFile, SeveralWritesInOneSaveEqualOneWriteEach) {
  testing::TempDir dir;
  const std::string start = toGbk("; top\r\n[编辑框]\r\na=1\n\r\n[单选框]\r\nx=真\r\n");
  // The mix covers a replaced value, a new key, a new section, a key in other letter case, and a
  // second key for the section that the third write has just added.
  const std::vector<std::array<std::string, 3>> writes = {{"编辑框", "a", "2"},
                                                          {"编辑框", "b", "3"},
                                                          {"组合框", "c", "4"},
                                                          {"单选框", "X", "假"},
                                                          {"组合框", "d", ""}};
  std::string one = dir.write("one.ini", start);
  std::string many = dir.write("many.ini", start);
  IniFile file(one);
  for (const auto& [section, key, value] : writes) {
    ASSERT_TRUE(file.setValue(section, key, value));
    ASSERT_TRUE(IniFile::writeString(many, section, key, value));
  }
  ASSERT_TRUE(file.save());
  EXPECT_EQ(dir.read("one.ini"), dir.read("many.ini"));
  // The changed a=2 keeps its bare \n while the added b=3 gets \r\n, and X is stored under the
  // existing spelling x. Both 组合框 keys end up under one header at the end.
  EXPECT_EQ(fromGbk(dir.read("one.ini")),
            "; top\r\n[编辑框]\r\na=2\nb=3\r\n\r\n[单选框]\r\nx=假\r\n[组合框]\r\nc=4\r\nd=\r\n");
}

}  // namespace
}  // namespace vidrella::settings
