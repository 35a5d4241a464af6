/*
 * Checks the two fixed category tables and the pair of combo boxes that a CategoryCatalog fills on
 * a FormModel. The table tests read static data, while the fixture tests fill the first list, move
 * its selection and read back the second list. A new selection is followed by a call to
 * followFirstLevel, which rebuilds the second list. Combo rows count from 0 with -1 for no
 * selection, whereas the positions the catalog reports count from 1 with 0 for none.
 */
#include "publish/category_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "form/form_model.h"

namespace vidrella::publish {
namespace {

// The form has to hold controls under the two names the catalog uses. The second starts as a copy
// of the first, so only the name differs.
std::vector<form::ControlSpec> comboDesign() {
  form::ControlSpec first;
  first.name = std::string(CategoryCatalog::kFirstLevelCombo);
  first.kind = form::ControlKind::ComboBox;
  form::ControlSpec second = first;
  second.name = std::string(CategoryCatalog::kSecondLevelCombo);
  return {first, second};
}

// Flattens a combo to text and value pairs, so that one comparison covers the number of items,
// their order, labels and values.
std::vector<std::pair<std::string, std::int64_t>> entries(const form::FormModel& form,
                                                          std::string_view combo) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& item : form.comboItems(combo)) out.emplace_back(item.text, item.value);
  return out;
}

class CategoryCatalogTest : public ::testing::Test {
 protected:
  // Takes a zero-based row, or -1 to clear the selection. The selection must be set before
  // followFirstLevel, which works from the current one.
  void pick(int firstLevelIndex) {
    form.setComboSelection(CategoryCatalog::kFirstLevelCombo, firstLevelIndex);
    catalog.followFirstLevel();
  }
  // Keep form declared before catalog: members are constructed in declaration order, and catalog
  // is built from form.
  form::FormModel form{comboDesign()};
  CategoryCatalog catalog{form};
};

TEST(CategoryTables, HoldEveryChannelAndSubCategoryInTableOrder) {
  const std::vector<std::pair<std::string, int>> expected = {
      {"军事", 10}, {"文化", 12}, {"历史", 13}, {"财经", 15}, {"体育", 17}, {"汽车", 18}, {"娱乐", 19},
      {"时尚", 23}, {"健康", 24}, {"教育", 25}, {"母婴", 26}, {"星座", 27}, {"美食", 28}, {"旅游", 29},
      {"科技", 30}, {"情感", 31}, {"其它", 34}, {"公益", 38}, {"警法", 40}, {"动漫", 41}, {"游戏", 42},
      {"生活", 43}, {"宠物", 44}, {"搞笑", 45}, {"政务", 46}, {"三农", 48}};
  std::vector<std::pair<std::string, int>> actual;
  for (const auto& c : CategoryCatalog::firstLevel()) actual.emplace_back(std::string(c.name), c.id);
  EXPECT_EQ(actual, expected);
  ASSERT_EQ(CategoryCatalog::kFirstLevelCount, static_cast<int>(expected.size()));

  const auto& second = CategoryCatalog::secondLevel();
  ASSERT_EQ(second.size(), 71u);
  for (std::size_t i = 0; i < second.size(); ++i) {
    // Ids run without a gap from 4, so index 0 has id 4 and index 70, the last of 71, has id 74.
    EXPECT_EQ(second[i].id, static_cast<int>(i) + 4);
    EXPECT_NE(CategoryCatalog::channel(second[i].channelId), nullptr) << second[i].name;
    if (i > 0) {
      EXPECT_GT(second[i].createdTime, second[i - 1].createdTime);
    }
  }
  EXPECT_EQ(CategoryCatalog::firstLevel().front().createTime, 1401525894000);
  EXPECT_EQ(CategoryCatalog::firstLevel().back().createTime, 1591586563000);
  EXPECT_EQ(CategoryCatalog::firstLevel()[8].level, 26);  // 健康 keeps its own ordering value
  EXPECT_EQ(CategoryCatalog::firstLevel().back().cmsPName, "");
}

TEST(CategoryTables, ChannelsWithoutSubCategoriesAreTheEightListed) {
  std::vector<int> withoutEntries;
  for (const auto& c : CategoryCatalog::firstLevel())
    if (CategoryCatalog::secondLevelOf(c.id).empty()) withoutEntries.push_back(c.id);
  EXPECT_EQ(withoutEntries, (std::vector<int>{15, 26, 27, 31, 38, 40, 46, 48}));
  // 生活 has its own 情感, unrelated to the channel 情感 (31).
  const auto life = CategoryCatalog::secondLevelOf(43);
  ASSERT_EQ(life.size(), 12u);
  EXPECT_EQ(life[7].name, "情感");
  EXPECT_EQ(life[7].id, 64);
}

TEST_F(CategoryCatalogTest, FillSelectsTheFirstChannelAndItsOnlyEntry) {
  catalog.fillFirstLevel();
  const auto first = entries(form, CategoryCatalog::kFirstLevelCombo);
  ASSERT_EQ(first.size(), 26u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].first, CategoryCatalog::firstLevel()[i].name);
    // An item in the first list carries the channel id as its value. The second list differs: its
    // values are row numbers from 1, not table ids.
    EXPECT_EQ(first[i].second, CategoryCatalog::firstLevel()[i].id);
  }
  EXPECT_EQ(form.text(CategoryCatalog::kFirstLevelCombo), "军事");
  EXPECT_EQ(entries(form, CategoryCatalog::kSecondLevelCombo),
            (std::vector<std::pair<std::string, std::int64_t>>{{"军事", 1}}));
  EXPECT_EQ(form.text(CategoryCatalog::kSecondLevelCombo), "军事");
  // The position is the place in the list, so the first row gives 1 although its item value is 10.
  EXPECT_EQ(catalog.selectedFirstLevelPosition(), 1);
  EXPECT_EQ(catalog.selectedSecondLevelValue(), 1);
}

TEST_F(CategoryCatalogTest, SportsGivesNineEntriesNumberedFromOne) {
  catalog.fillFirstLevel();
  // Row 4 is 体育, channel 17, the fifth entry of the table.
  pick(4);
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"足球", 1},     {"篮球", 2}, {"排球", 3},     {"羽毛球", 4}, {"马拉松", 5},
      {"极限运动", 6}, {"户外", 7}, {"小众运动", 8}, {"健身", 9}};
  EXPECT_EQ(entries(form, CategoryCatalog::kSecondLevelCombo), expected);
  EXPECT_EQ(form.text(CategoryCatalog::kSecondLevelCombo), "足球");

  form.setComboSelection(CategoryCatalog::kSecondLevelCombo, 1);  // 篮球: the page's entries 5 and 26 + 2
  EXPECT_EQ(catalog.selectedFirstLevelPosition(), 5);
  EXPECT_EQ(catalog.selectedSecondLevelValue(), 2);
}

TEST_F(CategoryCatalogTest, ChannelWithoutEntriesLeavesTheSecondListEmpty) {
  catalog.fillFirstLevel();
  pick(3);  // 财经
  EXPECT_TRUE(form.comboItems(CategoryCatalog::kSecondLevelCombo).empty());
  EXPECT_EQ(form.comboSelection(CategoryCatalog::kSecondLevelCombo), -1);
  EXPECT_EQ(catalog.selectedFirstLevelPosition(), 4);
  // Entries are numbered from 1, so 0 cannot be mistaken for one of them.
  EXPECT_EQ(catalog.selectedSecondLevelValue(), 0);
}

TEST_F(CategoryCatalogTest, RefreshResetsBothLists) {
  catalog.fillFirstLevel();
  pick(21);  // 生活
  // Both lists are moved off their defaults first. If refresh did nothing, the position would be
  // 22 and the second list would still hold the 12 entries of 生活.
  form.setComboSelection(CategoryCatalog::kSecondLevelCombo, 5);
  catalog.refresh();
  EXPECT_EQ(form.comboItems(CategoryCatalog::kFirstLevelCombo).size(), 26u);
  EXPECT_EQ(catalog.selectedFirstLevelPosition(), 1);
  EXPECT_EQ(form.text(CategoryCatalog::kSecondLevelCombo), "军事");
  EXPECT_EQ(form.comboItems(CategoryCatalog::kSecondLevelCombo).size(), 1u);
}

TEST_F(CategoryCatalogTest, NoSelectionLeavesTheSecondListEmpty) {
  catalog.fillFirstLevel();
  // fillFirstLevel has already selected row 0 and listed its entry, so this shows that clearing
  // the selection also empties the second list.
  pick(-1);
  EXPECT_TRUE(form.comboItems(CategoryCatalog::kSecondLevelCombo).empty());
  EXPECT_EQ(catalog.selectedFirstLevelPosition(), 0);
}

}  // namespace
}  // namespace vidrella::publish
