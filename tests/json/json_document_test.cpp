/*
 * Checks the JSON document: reading by key and by path, strict loading and saving to files. A load
 * that fails leaves an empty object, which several tests prove by filling the document first. The
 * rest covers the limits on nesting depth and file size, and the order of members, which must
 * survive a load and a save.
 */
#include "json/json_document.h"

#include <gtest/gtest.h>

#include <limits>

#include "temp_dir.h"

namespace vidrella {
namespace {

TEST(JsonDocument, ReadsKeysAndOneBasedPaths) {
  JsonDocument doc;
  ASSERT_TRUE(
      doc.loadText(R"({"缓存id":"105","n":7,"data":[{"id":1,"name":"新闻"},{"id":2,"name":"体育"}]})"));
  EXPECT_EQ(doc.getText("缓存id"), "105");
  // The member is text, yet it reads as a number; in the same way the number n reads as text
  // below.
  EXPECT_EQ(doc.getInt("缓存id"), 105);
  EXPECT_EQ(doc.getText("n"), "7");
  EXPECT_EQ(doc.count("//data"), 2);
  EXPECT_EQ(doc.getText("//data[1].name"), "新闻");
  EXPECT_EQ(doc.getInt("//data[2].id"), 2);
  // Places count from 1, so 0 is as wrong as 3 in a list of two. A bad index, an unknown name and
  // an unclosed bracket all give empty text.
  for (auto path : {"//data[0].name", "//data[3].name", "//data[x].name", "//none", "none", "//data[1"})
    EXPECT_EQ(doc.getText(path), "") << path;
  EXPECT_EQ(doc.count("//n"), 0);
}

TEST(JsonDocument, GetIntClampsFloatingValuesOutsideTheIntRange) {
  JsonDocument doc;
  // The edge value lies just above the largest int, 2147483647; -7.9 loses its fraction and
  // becomes -7.
  ASSERT_TRUE(doc.loadText(R"({"big":1e300,"small":-1e300,"edge":2147483648.5,"plain":-7.9})"));
  EXPECT_EQ(doc.getInt("big"), std::numeric_limits<int>::max());
  EXPECT_EQ(doc.getInt("edge"), std::numeric_limits<int>::max());
  EXPECT_EQ(doc.getInt("small"), std::numeric_limits<int>::min());
  EXPECT_EQ(doc.getInt("plain"), -7);
}

TEST(JsonDocument, RefusesTextThatIsNotAnObject) {
  JsonDocument doc;
  // Gives the document content, so that the empty object below shows that a failed load clears it.
  doc.setText("a", "1");
  for (auto bad : {"[1,2]", "\"text\"", "{broken", ""}) {
    EXPECT_FALSE(doc.loadText(bad)) << bad;
    EXPECT_EQ(doc.toText(), "{}");
  }
}

TEST(JsonDocument, SavesAndLoadsFilesKeepingMemberOrderAndChinese) {
  testing::TempDir dir;
  JsonDocument doc;
  doc.setText("昵称", "小明");
  doc.setText("素材目录", "/视频/素材");
  doc.setText("缓存id", "100");
  ASSERT_TRUE(doc.saveFile(dir.file("100.json")));
  EXPECT_EQ(dir.read("100.json"), R"({"昵称":"小明","素材目录":"/视频/素材","缓存id":"100"})");

  JsonDocument back;
  ASSERT_TRUE(back.loadFile(dir.file("100.json")));
  EXPECT_EQ(back.getText("昵称"), "小明");
}

TEST(JsonDocument, AcceptsByteOrderMarkAndFailsCleanlyOnBadFiles) {
  testing::TempDir dir;
  JsonDocument doc;
  EXPECT_TRUE(doc.loadFile(dir.write("bom.json", "\xEF\xBB\xBF{\"a\":\"b\"}")));
  EXPECT_EQ(doc.getText("a"), "b");
  EXPECT_FALSE(doc.loadFile(dir.file("missing.json")));
  EXPECT_EQ(doc.getText("a"), "");
  EXPECT_FALSE(doc.loadFile(dir.write("garbage.json", "\x00\xFF garbage")));
  // Saving does not create missing folders.
  EXPECT_FALSE(doc.saveFile(dir.file("no/such/folder.json")));
}

// Builds an object whose one member holds lists inside each other: nested("k", 2) gives
// {"k":[[]]}.
std::string nested(std::string_view key, int levels) {
  return "{\"" + std::string(key) + "\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(JsonDocument, RefusesNestingDeeperThanSixtyFourLevels) {
  JsonDocument doc;
  EXPECT_TRUE(doc.loadText(nested("昵称", JsonDocument::kMaxDepth - 1)));  // the root object is one level
  // Each list adds an opening and a closing bracket to the text.
  EXPECT_EQ(doc.getText("昵称").size(), 2u * (JsonDocument::kMaxDepth - 1));
  EXPECT_FALSE(doc.loadText(nested("昵称", JsonDocument::kMaxDepth)));
  EXPECT_EQ(doc.toText(), "{}");
  // Deep enough to overflow the stack when written back; refused while reading, nothing kept.
  EXPECT_FALSE(doc.loadText(nested("昵称", 100000)));
  EXPECT_FALSE(doc.loadText("{\"昵称\":" + std::string(100000, '{') + "}"));
  EXPECT_EQ(doc.getText("昵称"), "");
  EXPECT_EQ(doc.toText(), "{}");
}

TEST(JsonDocument, RepeatedMembersKeepTheirFirstPlaceAndLastValue) {
  JsonDocument doc;
  ASSERT_TRUE(doc.loadText(R"({"a":1,"b":{"x":1,"y":2,"x":[3]},"c":true,"a":"last","d":null})"));
  // The later value moves into the first place of its name, in the inner object as well.
  EXPECT_EQ(doc.toText(), R"({"a":"last","b":{"x":[3],"y":2},"c":true,"d":null})");
}

TEST(JsonDocument, ManyMembersAllArriveInOrder) {
  std::string text = "{";
  constexpr int kMembers = 200000;
  for (int i = 0; i < kMembers; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  // Repeats a name near the front after all the others; the size below must stay at 200000.
  text += ",\"k7\":\"again\"}";
  JsonDocument doc;
  ASSERT_TRUE(doc.loadText(text));
  EXPECT_EQ(doc.root().size(), static_cast<std::size_t>(kMembers));
  EXPECT_EQ(doc.root().begin().key(), "k0");
  EXPECT_EQ(doc.getText("k7"), "again");
  EXPECT_EQ(doc.getInt("k199999"), 199999);
}

TEST(JsonDocument, LoadFileRefusesLargeAndIrregularFiles) {
  testing::TempDir dir;
  JsonDocument doc;
  files::ReadProblem problem = files::ReadProblem::None;
  std::string path = dir.write("big.json", R"({"a":"0123456789"})");
  // The file is 18 bytes long, over the limit of 10 and under the 100 used next.
  EXPECT_FALSE(doc.loadFile(path, 10, &problem));
  EXPECT_EQ(problem, files::ReadProblem::TooLarge);
  EXPECT_TRUE(doc.loadFile(path, 100, &problem));
  // A load that succeeds sets the problem back to None.
  EXPECT_EQ(problem, files::ReadProblem::None);
  EXPECT_FALSE(doc.loadFile(dir.path(), 100, &problem));
  EXPECT_EQ(problem, files::ReadProblem::NotRegular);
}

}  // namespace
}  // namespace vidrella
