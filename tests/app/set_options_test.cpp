#include "app/set_options.h"

#include <gtest/gtest.h>

#include "console/password_hash.h"

namespace vidrella::app {
namespace {

TEST(SetOptions, SetsEditBoxesCheckBoxesAndRadioButtons) {
  form::FormModel model;
  std::vector<SetOption> options = {{"编辑框_视频间隔", "60"},    {"选择框_自动放弃", "假"},
                                    {"选择框_2账号间隔", "true"}, {"单选框_移动", "1"},
                                    {"选择框_自动循环", "FALSE"}, {"编辑框_固定标签", ""}};
  ASSERT_EQ(refusalOf(model, options), "");
  applySetOptions(model, options);
  EXPECT_EQ(model.text("编辑框_视频间隔"), "60");
  EXPECT_FALSE(model.checked("选择框_自动放弃"));
  EXPECT_TRUE(model.checked("选择框_2账号间隔"));
  EXPECT_TRUE(model.checked("单选框_移动"));
  EXPECT_FALSE(model.checked("单选框_删除"));  // its group follows
  EXPECT_FALSE(model.checked("选择框_自动循环"));
  EXPECT_EQ(model.text("编辑框_固定标签"), "");
}

TEST(SetOptions, RefusesUnknownNamesUnfitValuesAndOtherKinds) {
  form::FormModel model;
  EXPECT_NE(refusalOf(model, SetOption{"编辑框_不存在", "1"}).find("编辑框_不存在"), std::string::npos);
  // The message for an unfit value names 真, so the operator learns a word that is accepted.
  EXPECT_NE(refusalOf(model, SetOption{"选择框_自动放弃", "maybe"}).find("真"), std::string::npos);
  EXPECT_NE(refusalOf(model, SetOption{"单选框_删除", "是"}), "");
  EXPECT_NE(refusalOf(model, SetOption{"按钮26", "x"}), "");
  EXPECT_NE(refusalOf(model, SetOption{"标签15", "x"}), "");

  // A refused assignment changes nothing, the accepted ones around it still apply.
  applySetOptions(model, {{"选择框_自动放弃", "maybe"}, {"编辑框_视频间隔", "61"}});
  // The box is checked in a fresh model, so "maybe" was read neither as yes nor as no.
  EXPECT_TRUE(model.checked("选择框_自动放弃"));
  EXPECT_EQ(model.text("编辑框_视频间隔"), "61");
}

TEST(SetOptions, PlanSettingsAreRefusedWithTheFieldNamed) {
  form::FormModel model;
  struct Case {
    const char* name;
    const char* value;
    bool refused;
  } cases[] = {
      {"编辑框_发布时段", "09:00 12:30,18:00", false},
      {"编辑框_发布时段", "", false},
      {"编辑框_发布时段", "9点", true},
      {"编辑框_发布时段", "24:00", true},
      {"编辑框_每日上限", "2", false},
      {"编辑框_每日上限", "两个", true},
      {"编辑框_每日上限", "-1", true},
      {"编辑框_随机偏移", "15", false},
      {"编辑框_随机偏移", "721", true},
      {"选择框_按计划发布", "真", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    std::string refusal = refusalOf(model, SetOption{c.name, c.value});
    if (c.refused)
      EXPECT_NE(refusal.find(c.name), std::string::npos) << refusal;
    else
      EXPECT_EQ(refusal, "");
  }
}

TEST(SetOptions, TheConsolePasswordGoesIntoTheModelAsItsHashOnly) {
  form::FormModel model;
  applySetOptions(model, {{"编辑框_控制台密码", "s3cret"}});
  const std::string stored = model.text("编辑框_控制台密码");
  EXPECT_TRUE(console::isPasswordHash(stored)) << stored;
  EXPECT_TRUE(console::passwordMatches("s3cret", stored));
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  applySetOptions(model, {{"编辑框_控制台密码", "********"}});
  EXPECT_EQ(model.text("编辑框_控制台密码"), stored) << "the mask keeps the stored hash";
  applySetOptions(model, {{"编辑框_控制台密码", ""}});
  EXPECT_EQ(model.text("编辑框_控制台密码"), "") << "nothing: no password";
}

}  // namespace
}  // namespace vidrella::app
