/*
 * Holds the channel and sub-category tables and keeps two combo boxes of the form in step with
 * them. The first box carries channel ids as item values; followFirstLevel() reads the selected id
 * back and fills the second box with that channel's rows. Items of the second box carry their
 * place in the list instead of the sub-category id. The form holds the selection, so the catalog
 * itself has no state beyond its reference to the form, and followFirstLevel() has to run after
 * each change of channel.
 */
#include "publish/category_catalog.h"

#include "form/form_model.h"

namespace vidrella::publish {

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. The sub-categories refer to `id`, the last column but one, not to `level`: "健康" has level
// 26 but id 24. Levels also repeat (38 occurs twice), while ids do not.
const std::vector<FirstLevelCategory>& CategoryCatalog::firstLevel() {
  static const std::vector<FirstLevelCategory> table = {
      {1401525894000, 10, 207, "其它专区", "军事", 10, 1},
      {1409128320760, 12, 223, "其它专区", "文化", 12, 1},
      {1416730747520, 13, 711, "其它专区", "历史", 13, 1},
      {1424333174280, 15, 104, "财经专区", "财经", 15, 1},
      {1431935601040, 17, 102, "体育栏目", "体育", 17, 1},
      {1439538027800, 18, 106, "汽车专栏", "汽车", 18, 1},
      {1447140454560, 19, 115, "其它专区", "娱乐", 19, 1},
      {1454742881320, 23, 750, "时尚专区", "时尚", 23, 1},
      {1462345308080, 26, 114, "健康专栏", "健康", 24, 1},
      {1469947734840, 27, 105, "教育栏目", "教育", 25, 1},
      {1477550161600, 28, 128, "母婴", "母婴", 26, 1},
      {1485152588360, 29, 126, "星座专栏", "星座", 27, 1},
      {1492755015120, 30, 221, "美食专栏", "美食", 28, 1},
      {1500357441880, 31, 120, "旅游专栏", "旅游", 29, 1},
      {1507959868640, 32, 107, "IT栏目", "科技", 30, 1},
      {1515562295400, 33, 111, "情感专区", "情感", 31, 1},
      {1523164722160, 38, 104, "其它专区", "其它", 34, 1},
      {1530767148920, 37, 266, "公益栏目", "公益", 38, 1},
      {1538369575680, 38, 490, "其它专区", "警法", 40, 1},
      {1545972002440, 41, 201, "动漫栏目", "动漫", 41, 1},
      {1553574429200, 42, 245, "游戏专栏", "游戏", 42, 1},
      {1561176855960, 43, 206, "其它专区", "生活", 43, 1},
      {1568779282720, 44, 121, "其它专区", "宠物", 44, 1},
      {1576381709480, 45, 302, "其它专区", "搞笑", 45, 1},
      {1583984136240, 46, 103, "其他专区", "政务", 46, 1},
      {1591586563000, 0, 0, "", "三农", 48, 1},
  };
  return table;
}

// The order of rows within a channel matters: it decides the places that followFirstLevel() hands
// out as item values, so a row inserted in the middle shifts the values after it. Some channels,
// such as "财经" (15), have no row here.
const std::vector<SecondLevelCategory>& CategoryCatalog::secondLevel() {
  static const std::vector<SecondLevelCategory> table = {
      {4, "军事", 10, 1, 1556178834000},      {5, "收藏鉴宝", 12, 1, 1556179804414},
      {6, "农人", 12, 1, 1556180774828},      {7, "历史", 13, 1, 1556181745242},
      {8, "足球", 17, 1, 1556182715657},      {9, "篮球", 17, 1, 1556183686071},
      {10, "排球", 17, 1, 1556184656485},     {11, "羽毛球", 17, 1, 1556185626900},
      {12, "马拉松", 17, 1, 1556186597314},   {13, "极限运动", 17, 1, 1556187567728},
      {14, "户外", 17, 1, 1556188538142},     {15, "小众运动", 17, 1, 1556189508557},
      {16, "健身", 17, 1, 1556190478971},     {17, "汽车体验", 18, 1, 1556191449385},
      {18, "车模车展", 18, 1, 1556192419800}, {19, "行车安全", 18, 1, 1556193390214},
      {20, "赛车", 18, 1, 1556194360628},     {21, "明星八卦", 19, 1, 1556195331042},
      {22, "娱乐报道", 19, 1, 1556196301457}, {23, "原创节目", 19, 1, 1556197271871},
      {24, "花絮片段", 19, 1, 1556198242285}, {25, "影评", 19, 1, 1556199212700},
      {26, "音乐", 19, 1, 1556200183114},     {27, "街拍", 23, 1, 1556201153528},
      {28, "穿搭", 23, 1, 1556202123942},     {29, "男神", 23, 1, 1556203094357},
      {30, "女神", 23, 1, 1556204064771},     {31, "美容", 23, 1, 1556205035185},
      {32, "美妆", 23, 1, 1556206005600},     {33, "美发", 23, 1, 1556206976014},
      {34, "手工", 23, 1, 1556207946428},     {35, "绘画", 23, 1, 1556208916842},
      {36, "舞蹈", 23, 1, 1556209887257},     {37, "素人表演", 23, 1, 1556210857671},
      {38, "魔术", 23, 1, 1556211828085},     {39, "健康", 24, 1, 1556212798500},
      {40, "早教", 25, 1, 1556213768914},     {41, "心理学", 25, 1, 1556214739328},
      {42, "语言学习", 25, 1, 1556215709742}, {43, "中小学教育", 25, 1, 1556216680157},
      {44, "高等教育", 25, 1, 1556217650571}, {45, "职场教育", 25, 1, 1556218620985},
      {46, "科普", 25, 1, 1556219591400},     {47, "知识百科", 25, 1, 1556220561814},
      {48, "美食", 28, 1, 1556221532228},     {49, "旅游", 29, 1, 1556222502642},
      {50, "手机", 30, 1, 1556223473057},     {51, "电脑", 30, 1, 1556224443471},
      {52, "黑科技", 30, 1, 1556225413885},   {53, "其他", 34, 1, 1556226384300},
      {54, "动漫", 41, 1, 1556227354714},     {55, "卡通短剧", 41, 1, 1556228325128},
      {56, "游戏", 42, 1, 1556229295542},     {57, "开箱", 43, 1, 1556230265957},
      {58, "生活百态", 43, 1, 1556231236371}, {59, "生活技巧", 43, 1, 1556232206785},
      {60, "摄影", 43, 1, 1556233177200},     {61, "家居", 43, 1, 1556234147614},
      {62, "花卉绿植", 43, 1, 1556235118028}, {63, "艺术设计", 43, 1, 1556236088442},
      {64, "情感", 43, 1, 1556237058857},     {65, "街访", 43, 1, 1556238029271},
      {66, "正能量", 43, 1, 1556238999685},   {67, "运势", 43, 1, 1556239970100},
      {68, "动物", 43, 1, 1556240940514},     {69, "宠物", 44, 1, 1556241910928},
      {70, "恶搞", 45, 1, 1556242881342},     {71, "搞笑段子", 45, 1, 1556243851757},
      {72, "相声小品", 45, 1, 1556244822171}, {73, "变装", 45, 1, 1556245792585},
      {74, "萌娃", 45, 1, 1556246763000},
  };
  return table;
}

// Returns copies, but their names are views of string literals and so remain valid.
std::vector<SecondLevelCategory> CategoryCatalog::secondLevelOf(int channelId) {
  std::vector<SecondLevelCategory> entries;
  for (const auto& entry : secondLevel())
    if (entry.channelId == channelId) entries.push_back(entry);
  return entries;
}

// The result points into the static table and must not be freed. No channel has id 0, so 0 gives
// nullptr.
const FirstLevelCategory* CategoryCatalog::channel(int channelId) {
  for (const auto& entry : firstLevel())
    if (entry.id == channelId) return &entry;
  return nullptr;
}

// Only the reference is kept, so the form must outlive the catalog.
CategoryCatalog::CategoryCatalog(form::FormModel& form) : form_(form) {}

void CategoryCatalog::fillFirstLevel() {
  std::vector<form::ComboItem> items;
  for (const auto& entry : firstLevel()) items.push_back({std::string(entry.name), entry.id});
  form_.setComboItems(kFirstLevelCombo, std::move(items));
  form_.setComboSelection(kFirstLevelCombo, 0);
  // Called directly, so the second list is filled without relying on the form to report the new
  // selection.
  followFirstLevel();
}

void CategoryCatalog::followFirstLevel() {
  // Cleared before anything can return, so that without a valid selection no entries of the former
  // channel remain.
  form_.setComboItems(kSecondLevelCombo, {});
  const auto firstItems = form_.comboItems(kFirstLevelCombo);
  const int selected = form_.comboSelection(kFirstLevelCombo);
  if (selected < 0 || selected >= static_cast<int>(firstItems.size())) return;
  // The channel comes from the item's value, not its position: "健康" is the ninth entry but has id
  // 24.
  const auto channelId = firstItems[static_cast<std::size_t>(selected)].value;

  std::vector<form::ComboItem> items;
  // The value is taken from the list's size before the entry is added, which numbers the matches
  // from 1. For channel 17, "足球" (id 8) gets 1 and "篮球" (id 9) gets 2.
  for (const auto& entry : secondLevel())
    if (entry.channelId == channelId)
      items.push_back({std::string(entry.name), static_cast<std::int64_t>(items.size()) + 1});
  // Must be read before the list is moved away on the next line.
  const bool any = !items.empty();
  form_.setComboItems(kSecondLevelCombo, std::move(items));
  if (any) form_.setComboSelection(kSecondLevelCombo, 0);
}

// The form counts from 0, so "健康" at index 8 gives 9; a selection of -1 gives 0. This is a place
// in the list, not the channel id.
int CategoryCatalog::selectedFirstLevelPosition() const {
  return form_.comboSelection(kFirstLevelCombo) + 1;
}

// Gives 2 for "篮球", not its id 9. The range test covers the empty list of a channel without
// sub-categories; since item values start at 1, 0 cannot be mistaken for an entry.
int CategoryCatalog::selectedSecondLevelValue() const {
  const auto items = form_.comboItems(kSecondLevelCombo);
  const int selected = form_.comboSelection(kSecondLevelCombo);
  if (selected < 0 || selected >= static_cast<int>(items.size())) return 0;
  return static_cast<int>(items[static_cast<std::size_t>(selected)].value);
}

}  // namespace vidrella::publish
