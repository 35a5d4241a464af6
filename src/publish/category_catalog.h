#pragma once
// The platform's two fixed category tables (channels and their sub-categories) and the two combo boxes
// of the settings tab that are filled from them. The category step of a publication clicks the entries
// selected there; the practice platform builds its drop-downs from the same tables.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vidrella::form {
class FormModel;
}

namespace vidrella::publish {

struct FirstLevelCategory {
  std::int64_t createTime = 0;  // milliseconds since 1970-01-01 UTC
  int level = 0;
  int cmsChannelId = 0;
  std::string_view cmsPName;
  std::string_view name;
  int id = 0;
  int status = 1;
};

struct SecondLevelCategory {
  int id = 0;
  std::string_view name;
  int channelId = 0;  // the id of the first-level entry it belongs to
  int status = 1;
  std::int64_t createdTime = 0;
};

class CategoryCatalog {
 public:
  static constexpr std::string_view kFirstLevelCombo = "组合框_一级分类";
  static constexpr std::string_view kSecondLevelCombo = "组合框_二级分类";
  // Entries of the first drop-down on the platform's page; the second drop-down's entries follow them.
  static constexpr int kFirstLevelCount = 26;

  // The 26 channels in table order.
  static const std::vector<FirstLevelCategory>& firstLevel();
  // All 71 sub-categories in table order.
  static const std::vector<SecondLevelCategory>& secondLevel();
  // The sub-categories of one channel, in table order; empty for a channel without any.
  static std::vector<SecondLevelCategory> secondLevelOf(int channelId);
  // The channel with that id, or nullptr.
  static const FirstLevelCategory* channel(int channelId);

  explicit CategoryCatalog(form::FormModel& form);

  // Fills "组合框_一级分类" (text = name, item value = id), selects its first entry and fills the second
  // list.
  void fillFirstLevel();
  // Fills "组合框_二级分类" with the sub-categories of the selected channel (item value = place in this
  // list, from 1) and selects the first; empty with no selection when the channel has none.
  void followFirstLevel();
  // "刷新分类": both lists again from the tables, back at their first entries.
  void refresh() { fillFirstLevel(); }

  // Place of the selected channel in the first list, from 1; 0 when nothing is selected.
  int selectedFirstLevelPosition() const;
  // Item value of the selected sub-category (its place in the second list, from 1); 0 when none.
  int selectedSecondLevelValue() const;

 private:
  form::FormModel& form_;
};

}  // namespace vidrella::publish
