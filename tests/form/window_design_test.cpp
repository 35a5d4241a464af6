#include "form/window_design.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace vidrella::form {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// Names come back in the order of the design table. Tests that use ElementsAre therefore check
// order too, while those with UnorderedElementsAreArray check just the set. Both matchers demand
// the full set, so an added control fails the test as surely as a removed one.
std::vector<std::string> namesWhere(const std::function<bool(const ControlSpec&)>& pred) {
  std::vector<std::string> names;
  for (const auto& controlSpec : windowDesign())
    if (pred(controlSpec)) names.push_back(controlSpec.name);
  return names;
}

// The fields compared for one control. The parent is given by name and is empty for the window
// itself; geometry is relative to that parent.
struct Expected {
  std::string name;
  ControlKind kind;
  std::string parent;
  Geometry geometry;
  std::string text;
};

TEST(WindowDesign, RepresentativeControlsMatchTheDesign) {
  // The runs of spaces in some texts are part of the design: they leave room for an edit box laid
  // over the text. 标签4 spans x 192 to 392 in 分组框6, and 编辑框_账号序列 sits on it from 264 to 320.
  // Changing the spaces or either geometry can make the box cover words.
  const std::vector<Expected> expected = {
      {"窗口", ControlKind::Window, "", {50, 50, 1026, 570}, "Vidrella软件"},
      {"开始", ControlKind::Button, "窗口", {616, 8, 64, 40}, "开始"},
      {"按钮26", ControlKind::Button, "窗口", {928, 8, 72, 40}, "关闭软件"},
      {"超级列表框1", ControlKind::ListView, "分组框6", {4, 16, 394, 312}, ""},
      {"按钮_保存账号", ControlKind::Button, "分组框6", {104, 360, 72, 32}, "保存设置"},
      {"标签4", ControlKind::Label, "分组框6", {192, 360, 200, 32}, "当前上传第             个账号"},
      {"编辑框_账号序列", ControlKind::EditBox, "分组框6", {264, 352, 56, 40}, "1"},
      {"状态条1", ControlKind::StatusBar, "窗口", {5, 477, 1020, 20}, ""},
      {"选择夹1", ControlKind::TabControl, "窗口", {8, 11, 592, 477}, ""},
      {"设置", ControlKind::TabPage, "选择夹1", {0, 0, 592, 477}, "设置"},
      {"分组框_控制",
       ControlKind::GroupBox,
       "主界面",
       {8, 29, 568, 88},
       "任务控制（如果你的账号限制30个，这里设置上传30个切换即可）"},
      {"选择框_切换账号",
       ControlKind::CheckBox,
       "分组框_控制",
       {8, 22, 440, 18},
       "上传            个视频后切换账号(不勾选每个账号发1个后就切换)"},
      {"按钮3", ControlKind::Button, "分组框_控制", {400, 40, 136, 32}, "设置为作者推荐配置"},
      {"编辑框_账号标识", ControlKind::EditBox, "分组框2", {82, 63, 46, 32}, "100"},
      {"选择夹2", ControlKind::TabControl, "主界面", {8, 306, 568, 163}, ""},
      {"简介选项", ControlKind::TabPage, "选择夹2", {0, 0, 568, 163}, "简介选项"},
      {"单选框_移动", ControlKind::RadioButton, "分组框7", {70, 13, 130, 27}, "移动到指定目录"},
      {"标签2", ControlKind::Label, "分组框3", {16, 27, 296, 24}, "视频上传间隔                 秒"},
      {"放弃秒", ControlKind::EditBox, "分组框3", {136, 110, 39, 24}, "300"},
      {"选择框_自动放弃",
       ControlKind::CheckBox,
       "分组框3",
       {9, 108, 559, 28},
       "单个视频上传超过               秒直接放弃（推荐勾选，防止各种意外情况导致软件停止）"},
      {"编辑框_禁止指定时间", ControlKind::EditBox, "设置", {16, 373, 496, 80}, "1点2点13点14点"},
      {"超级链接框1", ControlKind::Hyperlink, "浏览器", {416, 197, 112, 32}, "下载谷歌浏览器"},
      {"标签_版本", ControlKind::Label, "浏览器", {8, 261, 256, 192}, "版本"},
      {"标签15", ControlKind::Label, "浏览器", {0, 213, 560, 32}, "软件运行位置"},
  };
  for (const auto& e : expected) {
    const ControlSpec* controlSpec = findControl(e.name);
    // Fatal, because the checks below dereference the pointer.
    ASSERT_NE(controlSpec, nullptr) << e.name;
    EXPECT_EQ(controlSpec->kind, e.kind) << e.name;
    EXPECT_EQ(controlSpec->parent, e.parent) << e.name;
    // The four numbers are compared one by one, so a failure shows which of them moved.
    EXPECT_EQ(controlSpec->geometry.x, e.geometry.x) << e.name;
    EXPECT_EQ(controlSpec->geometry.y, e.geometry.y) << e.name;
    EXPECT_EQ(controlSpec->geometry.width, e.geometry.width) << e.name;
    EXPECT_EQ(controlSpec->geometry.height, e.geometry.height) << e.name;
    EXPECT_EQ(controlSpec->designText, e.text) << e.name;
  }
  // An unknown name gives a null pointer, so a caller with an uncertain name has to test for it.
  EXPECT_EQ(findControl("不存在"), nullptr);
}

TEST(WindowDesign, PageTextsOfTheOptionTabs) {
  // The texts are matched byte for byte, including the blank runs, the line breaks and the {title}
  // and {nick} placeholders.
  const std::map<std::string, std::string> texts = {
      {"单选框_系统推荐标签", "自动使用         个系统推荐标签"},
      {"单选框_混合标签", "固定标签+系统标签补够               个"},
      {"标签9", "使用模板做简介，支持加入变量：{title}=视频标题   {nick}=频道昵称"},
      {"选择框_读取子文件夹", "读取子文件夹内的视频     选中后，账号上传的时候，会读取子文件夹下面的视频"},
      {"编辑框_固定标签", "原创+视频"},
      {"编辑框_系统标签个数", "8"},
      {"编辑框_混合标签个数", "10"},
      {"编辑框_随机封面目录", ""},
      {"编辑框_简介模板内容",
       "为大家提供的{title}是由本人原创制作，让大家看到更多的有趣视频，如果喜欢可以点击关注关注我们，"
       "有其他的疑问可以留言评论，我们看到都会进行回复"},
      {"标签3",
       "默认不需要配置浏览器路径，自动读取，如果自动读取失败，会使用自定义配置的路径。\n\n"
       "如果你已经安装了浏览器，但是还是提示安装，就需要在这里配置。"},
  };
  for (const auto& [name, text] : texts) {
    ASSERT_NE(findControl(name), nullptr) << name;
    EXPECT_EQ(findControl(name)->designText, text) << name;
  }
#ifdef _WIN32
  // The browser's default path is the one text here that depends on the platform.
  EXPECT_EQ(findControl("编辑框_google")->designText,
            "C:\\Users\\Administrator\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe");
#else
  EXPECT_EQ(findControl("编辑框_google")->designText, "/usr/bin/google-chrome");
#endif
}

TEST(WindowDesign, NamesAreUniqueAndParentsComeFirst) {
  // Bound by reference because the loop below recognises the first control by its address, which
  // would not work on a copy.
  const auto& design = windowDesign();
  ASSERT_FALSE(design.empty());
  EXPECT_EQ(design.front().name, kWindow);
  EXPECT_EQ(design.front().parent, "");
  // Holds the names met so far. Since a control's parent must already be in it, code that walks
  // the table once can rely on the parent having been handled first.
  std::set<std::string> seen;
  for (const auto& controlSpec : design) {
    // insert reports false in .second when the name is already there. Names have to be unique
    // because controls are looked up by them.
    EXPECT_TRUE(seen.insert(controlSpec.name).second) << "duplicate " << controlSpec.name;
    // The window has an empty parent name, which is never in the set, so it is left out of the
    // parent check.
    if (&controlSpec == &design.front()) continue;
    EXPECT_TRUE(seen.count(controlSpec.parent)) << controlSpec.name << " before " << controlSpec.parent;
  }
}

TEST(WindowDesign, EveryPlacedControlLiesInsideItsParent) {
  // Fills up during the walk and relies on parents coming first. A parent not yet recorded would
  // be created here with zero size, and its child would fail the width and height checks.
  std::map<std::string, Geometry> area;
  for (const auto& controlSpec : windowDesign()) {
    area[controlSpec.name] = controlSpec.geometry;
    // The window has no parent to fit in, and timers and menus take no place on the form. Their
    // geometry is still recorded above.
    if (controlSpec.kind == ControlKind::Window || controlSpec.kind == ControlKind::Timer ||
        controlSpec.kind == ControlKind::Menu)
      continue;
    const Geometry& g = controlSpec.geometry;
    const Geometry& p = area[controlSpec.parent];
    EXPECT_GT(g.width, 0) << controlSpec.name;
    EXPECT_GT(g.height, 0) << controlSpec.name;
    EXPECT_GE(g.x, 0) << controlSpec.name;
    EXPECT_GE(g.y, 0) << controlSpec.name;
    // Positions are relative to the parent, so just its size matters. 按钮3 in 分组框_控制 reaches 400 +
    // 136 = 536 of 568 across and 40 + 32 = 72 of 88 down. Touching the edge is allowed: the page
    // 设置 is 592 wide, exactly like its tab control.
    EXPECT_LE(g.x + g.width, p.width) << controlSpec.name;
    EXPECT_LE(g.y + g.height, p.height) << controlSpec.name;
  }
}

TEST(WindowDesign, TabControlsHaveTheirPagesInOrder) {
  EXPECT_THAT(namesWhere([](auto& s) { return s.kind == ControlKind::TabPage && s.parent == "选择夹1"; }),
              ElementsAre("主界面", "设置", "浏览器", "通知", "发布计划", "控制台"));
  EXPECT_THAT(namesWhere([](auto& s) { return s.kind == ControlKind::TabPage && s.parent == "选择夹2"; }),
              ElementsAre("原创标签和分类", "封面图选项", "标签选项", "简介选项", "上传视频设置"));
  EXPECT_THAT(namesWhere([](auto& s) { return s.parent == "原创标签和分类"; }),
              ElementsAre("按钮4", "标签11", "组合框_一级分类", "组合框_二级分类"));
  EXPECT_THAT(namesWhere([](auto& s) { return s.parent == "标签选项"; }),
              ElementsAre("单选框标签固定", "编辑框_固定标签", "单选框ai标签", "单选框_系统推荐标签",
                          "编辑框_系统标签个数", "单选框_混合标签", "编辑框_混合标签个数", "标签16"));
}

TEST(WindowDesign, HiddenDisabledAndMultilineControls) {
  EXPECT_THAT(namesWhere([](auto& s) { return !s.visible; }),
              UnorderedElementsAreArray({"选择框_获取详细信息", "选择框1", "按钮16"}));
  // Hidden and disabled are separate flags. 选择框1 has both, while 按钮16 is hidden but enabled.
  EXPECT_THAT(namesWhere([](auto& s) { return !s.enabled; }),
              UnorderedElementsAreArray({"按钮_手动初始化", "编辑框_账号标识", "单选框ai标签", "选择框1"}));
  EXPECT_THAT(namesWhere([](auto& s) { return s.multiline; }),
              UnorderedElementsAreArray({"编辑框_简介模板内容", "编辑框_禁止指定时间"}));
}

TEST(WindowDesign, DesignCheckStates) {
  EXPECT_THAT(namesWhere([](auto& s) { return s.kind == ControlKind::CheckBox && s.designChecked; }),
              UnorderedElementsAreArray(
                  {"选择框_自动放弃", "选择框_自动循环", "选择框_切换账号", "选择框_读取子文件夹"}));
  EXPECT_THAT(namesWhere([](auto& s) { return s.kind == ControlKind::CheckBox && !s.designChecked; }),
              UnorderedElementsAreArray({"选择框_2账号间隔", "选择框_禁止指定时间", "选择框_雷同检测_优酷",
                                         "选择框_获取详细信息", "选择框1", "选择框_按计划发布"}));
  EXPECT_THAT(namesWhere([](auto& s) { return s.designChecked && s.kind != ControlKind::CheckBox; }),
              UnorderedElementsAreArray(
                  {"单选框_删除", "单选框1", "单选框_选择视频_随机", "单选框_本地封面", "单选框_混合标签"}));
}

TEST(WindowDesign, RadioGroupsHaveExactlyOneCheckedButton) {
  // A radio group is made up of the radio buttons that share a parent, so moving a button to
  // another container also changes its group.
  std::map<std::string, std::vector<std::string>> groups;
  std::map<std::string, int> checkedCount;
  for (const auto& controlSpec : windowDesign()) {
    if (controlSpec.kind != ControlKind::RadioButton) continue;
    groups[controlSpec.parent].push_back(controlSpec.name);
    // Adding 0 still creates the entry, so a group with nothing checked is seen below with a count
    // of 0 and fails instead of being missed.
    checkedCount[controlSpec.parent] += controlSpec.designChecked ? 1 : 0;
  }
  // Four groups of 2 and one of 4 account for the 12 radio buttons that the next test expects.
  EXPECT_EQ(groups.size(), 5u);
  EXPECT_THAT(groups["分组框7"], ElementsAre("单选框_删除", "单选框_移动"));
  EXPECT_THAT(groups["分组框_控制"], ElementsAre("单选框1", "单选框2"));
  EXPECT_THAT(groups["封面图选项"], ElementsAre("单选框_本地封面", "单选框_本地随机封面"));
  EXPECT_THAT(groups["上传视频设置"], ElementsAre("单选框_选择视频_随机", "单选框_选择视频_顺序"));
  EXPECT_EQ(groups["标签选项"].size(), 4u);
  for (const auto& [group, count] : checkedCount) EXPECT_EQ(count, 1) << group;
}

TEST(WindowDesign, StoredControlsAreAllThere) {
  EXPECT_THAT(
      namesWhere([](auto& s) { return s.kind == ControlKind::EditBox; }),
      UnorderedElementsAreArray({"编辑框_账号序列",       "编辑框_单账号上传",   "编辑框_视频间隔",
                                 "编辑框_循环间隔",       "编辑框_账号间隔",     "放弃秒",
                                 "编辑框_禁止指定时间",   "编辑框_视频素材目录", "编辑框_账号标识",
                                 "编辑框_使用过视频目录", "编辑框_随机封面目录", "编辑框_简介模板内容",
                                 "编辑框_google",         "编辑框_固定标签",     "编辑框_系统标签个数",
                                 "编辑框_混合标签个数",   "编辑框_并行账号数",   "编辑框_证据保留数",
                                 "编辑框_浏览器网格",     "编辑框_账号代理",     "编辑框_通知地址",
                                 "编辑框_通知密钥",       "编辑框_发布时段",     "编辑框_每日上限",
                                 "编辑框_随机偏移",       "编辑框_账号发布时段", "编辑框_控制台地址",
                                 "编辑框_控制台密码"}));
  EXPECT_EQ(namesWhere([](auto& s) { return s.kind == ControlKind::RadioButton; }).size(), 12u);
  EXPECT_THAT(namesWhere([](auto& s) { return s.kind == ControlKind::ComboBox; }),
              ElementsAre("组合框_一级分类", "组合框_二级分类", "组合框_通知格式"));
}

TEST(WindowDesign, ListColumnsStatusBarTimerAndMenu) {
  const ControlSpec* list = findControl(kAccountList);
  ASSERT_NE(list, nullptr);
  const std::vector<std::pair<std::string, int>> columns = {
      {"序号", 50},     {"昵称", 66},      {"素材目录", 77}, {"账号标识", 66}, {"状态", 80},
      {"正在发布", 80}, {"今天已发", 50},  {"主页", 50},     {"类目", 50},     {"h已发布", 50},
      {"h审核中", 50},  {"h发布失败", 50}, {"s已发布", 50},  {"s审核中", 50},  {"s发布失败", 50},
      {"昨日收入", 50}, {"本月", 50},      {"总收入", 50},   {"代理", 120},    {"发布时段", 100},
      {"下次发布", 66}};
  ASSERT_EQ(list->columns.size(), columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(list->columns[i].title, columns[i].first) << i;
    EXPECT_EQ(list->columns[i].width, columns[i].second) << i;
  }

  EXPECT_THAT(findControl(kStatusBar)->statusPartWidths, ElementsAre(260, 350, 200, -1));
  const ControlSpec* timer = findControl("时钟1");
  EXPECT_EQ(timer->kind, ControlKind::Timer);
  EXPECT_EQ(timer->parent, "分组框6");
  EXPECT_EQ(timer->timerPeriodMs, 1000);

  const ControlSpec* menu = findControl(kAccountMenu);
  EXPECT_EQ(menu->kind, ControlKind::Menu);
  EXPECT_THAT(menu->menuItems,
              ElementsAre("添加账号", "删除此账号", "清空账号列表", "配置登陆此账号", "此项移动到最底部",
                          "打开此账号缓存目录", "打开作者主页", "检查所有账号", "打开发布报告"));
  EXPECT_THAT(findControl("超级链接框1")->url, ::testing::EndsWith("/intl/zh-CN/chrome/"));
}

}  // namespace
}  // namespace vidrella::form
