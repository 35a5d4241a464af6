/*
 * Checks that column widths survive a save and a restore through the [列宽] section of an ini file,
 * and that unusable widths give way to the caller's design. Each step builds a new
 * ColumnWidthStore on the same path, so the widths come back from the file and not from a kept
 * object. Out-of-range numbers are treated differently by direction: save moves them to the edge
 * of 20 to 2000, restore drops them for that column's design width.
 */
#include "settings/column_widths.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "settings/ini_file.h"
#include "temp_dir.h"

namespace vidrella::settings {
namespace {

using text::toGbk;

const std::vector<int> kDesign = {50, 66, 77, 120};

class ColumnWidthStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Built from dir, so it must stay declared after it.
  std::string path = dir.file("data/setsoft.ini");
};

TEST_F(ColumnWidthStoreTest, AFileWithoutWidthsGivesTheDesign) {
  EXPECT_EQ(ColumnWidthStore(path).restore(kDesign), kDesign);  // no file at all
  dir.write("data/setsoft.ini", toGbk("[编辑框]\r\n编辑框_视频间隔=80\r\n"));
  EXPECT_EQ(ColumnWidthStore(path).restore(kDesign), kDesign);
}

TEST_F(ColumnWidthStoreTest, SavedWidthsComeBackAndTheOtherValuesStay) {
  const std::string before = toGbk(";设置\r\n[编辑框]\r\n编辑框_视频间隔=80\r\n");
  dir.write("data/setsoft.ini", before);
  ASSERT_TRUE(ColumnWidthStore(path).save({20, 300, 2000, 81}));
  EXPECT_EQ(ColumnWidthStore(path).restore(kDesign), (std::vector<int>{20, 300, 2000, 81}));

  std::string bytes = dir.read("data/setsoft.ini");
  EXPECT_EQ(bytes.substr(0, before.size()), before);
  EXPECT_NE(bytes.find(toGbk("[列宽]\r\n列0=20\r\n列1=300\r\n")), std::string::npos);

  // A second save changes the same lines instead of adding more.
  ASSERT_TRUE(ColumnWidthStore(path).save({60, 70, 80, 90}));
  EXPECT_EQ(ColumnWidthStore(path).restore(kDesign), (std::vector<int>{60, 70, 80, 90}));
  EXPECT_EQ(IniFile(path).value("编辑框", "编辑框_视频间隔"), "80");
  // If the second save had appended lines, the old 列0=20 would still be in the file.
  EXPECT_EQ(dir.read("data/setsoft.ini").find(toGbk("列0=20")), std::string::npos);
}

TEST_F(ColumnWidthStoreTest, EachUnusableValueFallsBackToItsColumnsDesignWidth) {
  struct Case {
    const char* stored;
    int width;  // 0: the design width
  } cases[] = {
      {"140", 140}, {" 140 ", 140}, {"20", 20}, {"2000", 2000}, {"19", 0},
      {"2001", 0},  {"0", 0},       {"-50", 0}, {"abc", 0},     {"12px", 0},
      {"1.5e2", 0}, {"", 0},        {"+90", 0}, {"0x40", 0},    {"99999999999999999999", 0},
  };
  // Zero can mark the fallback because it is itself below the smallest width, 20. For "2001" the
  // result is {50, 66, 99, 120}: columns 0 and 3 have no stored line, column 1 falls back alone,
  // and column 2 keeps its 99.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The value sits in the second column; the third holds a good width that must survive it.
    dir.write("data/setsoft.ini", toGbk(std::string("[列宽]\r\n列1=") + c.stored + "\r\n列2=99\r\n"));
    EXPECT_EQ(ColumnWidthStore(path).restore(kDesign),
              (std::vector<int>{50, c.width ? c.width : 66, 99, 120}));
  }
}

TEST_F(ColumnWidthStoreTest, WidthsOutsideTheRangeAreStoredAtItsEdge) {
  ASSERT_TRUE(ColumnWidthStore(path).save({5, 5000, 100, 100}));
  EXPECT_EQ(ColumnWidthStore(path).restore(kDesign), (std::vector<int>{20, 2000, 100, 100}));
}

TEST_F(ColumnWidthStoreTest, AFileThatCannotBeReadIsNotSavedOver) {
  // The write makes setsoft.ini a directory, so both reading and saving it as a file must fail.
  dir.write("data/setsoft.ini/inside", "x");  // a folder where the file should be
  EXPECT_FALSE(ColumnWidthStore(path).save({60, 70, 80, 90}));
  EXPECT_EQ(ColumnWidthStore(path).restore(kDesign), kDesign);
  EXPECT_EQ(dir.read("data/setsoft.ini/inside"), "x");
}

}  // namespace
}  // namespace vidrella::settings
