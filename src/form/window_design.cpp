#include "form/window_design.h"

namespace vidrella::form {
namespace {

using K = ControlKind;

// Fills in what every kind of control shares. Name and parent are neighbouring arguments of the
// same type, so the compiler does not notice when they are swapped; the name comes first.
ControlSpec control(ControlKind kind, std::string_view name, std::string_view parent, Geometry geometry,
                    std::string_view text = {}) {
  // Fields not set below keep the defaults of the struct: visible, enabled, unchecked,
  // single-line, with no columns, menu items or timer period.
  ControlSpec controlSpec;
  // The entry owns copies of its strings, so it does not depend on the lifetime of the views
  // passed in.
  controlSpec.name = std::string(name);
  controlSpec.kind = kind;
  controlSpec.parent = std::string(parent);
  controlSpec.geometry = geometry;
  controlSpec.designText = std::string(text);
  return controlSpec;
}

// Marks one entry and leaves its siblings alone. Radio buttons with the same parent form a group,
// so exactly one per parent should be wrapped in this; in 标签选项, for example, it is 单选框_混合标签.
ControlSpec checked(ControlSpec controlSpec) {
  controlSpec.designChecked = true;
  return controlSpec;
}

// A hidden control stays in the table, so code that looks it up by name still finds it. Only this
// entry's own flag changes; no parent or child is touched.
ControlSpec hidden(ControlSpec controlSpec) {
  controlSpec.visible = false;
  return controlSpec;
}

// Takes and returns the entry by value like the other helpers, so they nest in any order:
// hidden(disabled(control(...))) gives an entry that is neither visible nor enabled.
ControlSpec disabled(ControlSpec controlSpec) {
  controlSpec.enabled = false;
  return controlSpec;
}

// For edit boxes whose text may hold several lines. Height alone does not imply it: 编辑框_google is
// 48 high and stays single-line.
ControlSpec multiline(ControlSpec controlSpec) {
  controlSpec.multiline = true;
  return controlSpec;
}

// A page covers its whole tab control; see TabPage in the header.
ControlSpec page(std::string_view title, std::string_view tabControl, const Geometry& tabGeometry) {
  // The title serves as both name and caption. Rewording a tab therefore renames the page, and the
  // parent string of every control on it has to change too.
  return control(K::TabPage, title, tabControl, {0, 0, tabGeometry.width, tabGeometry.height}, title);
}

// Short name for the parent of the top-level controls, which keeps the rows of the table narrow.
constexpr std::string_view W = kWindow;

#ifdef _WIN32
// Design text of 编辑框_google. The doubled backslashes are C++ escapes; the box receives single
// ones.
constexpr std::string_view kDefaultChrome =
    "C:\\Users\\Administrator\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe";
#else
// Used by every build without _WIN32, not just Linux.
constexpr std::string_view kDefaultChrome = "/usr/bin/google-chrome";
#endif

// The adjacent literals are joined into one line of text without a break. {title} is plain text in
// this table; the label 标签9 tells the operator that it stands for the video title.
constexpr std::string_view kDescriptionTemplate =
    "为大家提供的{title}是由本人原创制作，让大家看到更多的有趣视频，如果喜欢可以点击关注关注我们，"
    "有其他的疑问可以留言评论，我们看到都会进行回复";

// The two line breaks leave an empty line between the paragraphs of the hint.
constexpr std::string_view kBrowserHint =
    "默认不需要配置浏览器路径，自动读取，如果自动读取失败，会使用自定义配置的路径。\n\n"
    "如果你已经安装了浏览器，但是还是提示安装，就需要在这里配置。";

ControlSpec accountList() {
  ControlSpec controlSpec = control(K::ListView, kAccountList, "分组框6", {4, 16, 394, 312});
  controlSpec.columns = {{"序号", 50},    {"昵称", 66},     {"素材目录", 77},  {"账号标识", 66},
                         {"状态", 80},    {"正在发布", 80}, {"今天已发", 50},  {"主页", 50},
                         {"类目", 50},    {"h已发布", 50},  {"h审核中", 50},   {"h发布失败", 50},
                         {"s已发布", 50}, {"s审核中", 50},  {"s发布失败", 50}, {"昨日收入", 50},
                         {"本月", 50},    {"总收入", 50},   {"代理", 120},     {"发布时段", 100},
                         {"下次发布", 66}};
  return controlSpec;
}

// A timer has nothing to draw, so its geometry is all zeros; it has a parent only to take its
// place in the tree.
ControlSpec startupTimer() {
  ControlSpec controlSpec = control(K::Timer, "时钟1", "分组框6", {});
  // Milliseconds, so the period is one second.
  controlSpec.timerPeriodMs = 1000;
  return controlSpec;
}

ControlSpec statusBar() {
  ControlSpec controlSpec = control(K::StatusBar, kStatusBar, W, {5, 477, 1020, 20});
  // The first three parts take 260 + 350 + 200 = 810 of the bar's 1020, which leaves 210 for the
  // last. The position in this list is the part index that FormModel::statusText() and
  // setStatusText() take.
  controlSpec.statusPartWidths = {260, 350, 200, -1};
  return controlSpec;
}

// The caption goes through control() as design text; the link target is a separate field, so
// either can change without the other.
ControlSpec chromeDownloadLink() {
  ControlSpec controlSpec =
      control(K::Hyperlink, "超级链接框1", "浏览器", {416, 197, 112, 32}, "下载谷歌浏览器");
  controlSpec.url = "https://www.google.com/intl/zh-CN/chrome/";
  return controlSpec;
}

// The menu has no place of its own in the window, hence the empty geometry. Its nine entries are
// strings in one control, not controls themselves, so findControl() does not find them by their
// captions.
ControlSpec accountMenu() {
  ControlSpec controlSpec = control(K::Menu, kAccountMenu, W, {});
  controlSpec.menuItems = {"添加账号",       "删除此账号",       "清空账号列表",
                           "配置登陆此账号", "此项移动到最底部", "打开此账号缓存目录",
                           "打开作者主页",   "检查所有账号",     "打开发布报告"};
  return controlSpec;
}

std::vector<ControlSpec> buildDesign() {
  const Geometry mainTabs{8, 11, 592, 477};
  const Geometry optionTabs{8, 306, 568, 163};
  return {
      control(K::Window, W, "", {50, 50, 1026, 570}, "Vidrella软件"),
      control(K::Button, "开始", W, {616, 8, 64, 40}, "开始"),
      control(K::Button, "按钮1", W, {849, 8, 72, 40}, "重启软件"),
      control(K::Button, "按钮26", W, {928, 8, 72, 40}, "关闭软件"),
      disabled(control(K::Button, "按钮_手动初始化", W, {712, 16, 112, 32}, "手动初始化环境")),

      // The account list and what sits below it.
      control(K::GroupBox, "分组框6", W, {608, 64, 408, 416}, "账号列表（右键点击操作）"),
      accountList(),
      control(K::Button, "按钮_读取所有账号", "分组框6", {8, 362, 92, 32}, "读取所有账号"),
      control(K::Button, "按钮_保存账号", "分组框6", {104, 360, 72, 32}, "保存设置"),
      control(K::Label, "标签4", "分组框6", {192, 360, 200, 32}, "当前上传第             个账号"),
      control(K::EditBox, "编辑框_账号序列", "分组框6", {264, 352, 56, 40}, "1"),
      hidden(control(K::CheckBox, "选择框_获取详细信息", "分组框6", {272, 328, 120, 24}, "读取账号详细信息")),
      startupTimer(),
      statusBar(),

      control(K::TabControl, "选择夹1", W, mainTabs),
      page("主界面", "选择夹1", mainTabs),
      page("设置", "选择夹1", mainTabs),
      page("浏览器", "选择夹1", mainTabs),
      page("通知", "选择夹1", mainTabs),
      page("发布计划", "选择夹1", mainTabs),
      page("控制台", "选择夹1", mainTabs),

      // Page 主界面: run control.
      control(K::GroupBox, "分组框_控制", "主界面", {8, 29, 568, 88},
              "任务控制（如果你的账号限制30个，这里设置上传30个切换即可）"),
      checked(control(K::CheckBox, "选择框_切换账号", "分组框_控制", {8, 22, 440, 18},
                      "上传            个视频后切换账号(不勾选每个账号发1个后就切换)")),
      control(K::EditBox, "编辑框_单账号上传", "分组框_控制", {62, 20, 32, 24}, "3"),
      checked(control(K::RadioButton, "单选框1", "分组框_控制", {16, 60, 80, 16}, "发横版视频")),
      control(K::RadioButton, "单选框2", "分组框_控制", {124, 60, 92, 16}, "发竖版小视频"),
      control(K::Button, "按钮3", "分组框_控制", {400, 40, 136, 32}, "设置为作者推荐配置"),
      control(K::Label, "标签_耗时", "分组框_控制", {464, 16, 88, 32}),

      // Page 主界面: the account being edited.
      control(K::GroupBox, "分组框2", "主界面", {8, 126, 576, 176},
              "上传设置（如果不给账号配置目录，会默认使用下面目录的视频素材）"),
      control(K::Label, "标签1", "分组框2", {8, 27, 112, 24}, "账号视频素材目录："),
      control(K::EditBox, "编辑框_视频素材目录", "分组框2", {122, 23, 358, 28}),
      control(K::Button, "按钮8", "分组框2", {488, 20, 64, 27}, "浏览"),
      control(K::Label, "标签8", "分组框2", {16, 63, 64, 32}, "账号标识："),
      disabled(control(K::EditBox, "编辑框_账号标识", "分组框2", {82, 63, 46, 32}, "100")),
      control(K::Label, "标签14", "分组框2", {144, 60, 384, 24}),
      control(K::Button, "按钮14", "分组框2", {408, 93, 152, 32}, "配置登陆此账号"),
      control(K::Button, "按钮_删除本账号", "分组框2", {24, 108, 72, 36}, "删除本账号"),
      control(K::Button, "按钮_修改账号信息", "分组框2", {114, 108, 86, 36}, "修改账号信息"),
      // The account's own proxy; empty: direct. The list shows it with the password masked.
      control(K::Label, "标签_账号代理", "分组框2", {16, 146, 100, 24}, "账号代理："),
      control(K::EditBox, "编辑框_账号代理", "分组框2", {122, 142, 430, 26}),
      // The account's own times of the publishing plan; empty: those of the page 发布计划.
      control(K::Label, "标签_账号发布时段", "分组框2", {210, 114, 64, 24}, "发布时段："),
      control(K::EditBox, "编辑框_账号发布时段", "分组框2", {276, 110, 124, 26}),
      hidden(disabled(control(K::CheckBox, "选择框1", "分组框2", {344, 127, 216, 32},
                              "每个账号使用不同的分类（开发中）"))),

      // Page 主界面: the option tabs.
      control(K::TabControl, "选择夹2", "主界面", optionTabs),
      page("原创标签和分类", "选择夹2", optionTabs),
      page("封面图选项", "选择夹2", optionTabs),
      page("标签选项", "选择夹2", optionTabs),
      page("简介选项", "选择夹2", optionTabs),
      page("上传视频设置", "选择夹2", optionTabs),

      control(K::Button, "按钮4", "原创标签和分类", {424, 38, 96, 32}, "刷新分类"),
      control(K::Label, "标签11", "原创标签和分类", {16, 44, 72, 24}, "视频分类："),
      control(K::ComboBox, "组合框_一级分类", "原创标签和分类", {92, 41, 150, 26}),
      control(K::ComboBox, "组合框_二级分类", "原创标签和分类", {254, 41, 150, 26}),

      checked(control(K::RadioButton, "单选框_本地封面", "封面图选项", {16, 40, 400, 24},
                      "使用本地同名封面（和视频文件放一起的同名jpg文件）")),
      control(K::RadioButton, "单选框_本地随机封面", "封面图选项", {16, 76, 220, 24},
              "随机调用此文件夹的jpg文件做封面"),
      control(K::EditBox, "编辑框_随机封面目录", "封面图选项", {240, 74, 312, 28}),

      control(K::RadioButton, "单选框标签固定", "标签选项", {16, 30, 176, 22}, "标签固定为（+号分割）"),
      control(K::EditBox, "编辑框_固定标签", "标签选项", {196, 30, 200, 22}, "原创+视频"),
      disabled(control(K::RadioButton, "单选框ai标签", "标签选项", {16, 54, 330, 22},
                       "使用ai自动生成标签(开发中，即将发布)")),
      control(K::RadioButton, "单选框_系统推荐标签", "标签选项", {16, 78, 240, 22},
              "自动使用         个系统推荐标签"),
      control(K::EditBox, "编辑框_系统标签个数", "标签选项", {88, 78, 36, 22}, "8"),
      checked(control(K::RadioButton, "单选框_混合标签", "标签选项", {16, 102, 300, 22},
                      "固定标签+系统标签补够               个")),
      control(K::EditBox, "编辑框_混合标签个数", "标签选项", {166, 102, 40, 22}, "10"),
      control(K::Label, "标签16", "标签选项", {16, 128, 540, 28},
              "提醒：系统自动推荐标签前面比较准确，后面可能不准确，根据需要选择，最多20个"),

      control(K::Label, "标签9", "简介选项", {8, 28, 552, 20},
              "使用模板做简介，支持加入变量：{title}=视频标题   {nick}=频道昵称"),
      multiline(
          control(K::EditBox, "编辑框_简介模板内容", "简介选项", {8, 50, 552, 106}, kDescriptionTemplate)),

      checked(control(K::RadioButton, "单选框_选择视频_随机", "上传视频设置", {16, 36, 220, 24},
                      "随机选取视频（推荐）")),
      control(K::RadioButton, "单选框_选择视频_顺序", "上传视频设置", {16, 68, 220, 24}, "按照顺序选取视频"),
      checked(control(K::CheckBox, "选择框_读取子文件夹", "上传视频设置", {16, 100, 540, 24},
                      "读取子文件夹内的视频     选中后，账号上传的时候，会读取子文件夹下面的视频")),

      // Page 设置.
      control(K::GroupBox, "分组框7", "设置", {8, 32, 568, 56}, "使用过的文件如何处理"),
      checked(control(K::RadioButton, "单选框_删除", "分组框7", {8, 16, 48, 24}, "删除")),
      control(K::RadioButton, "单选框_移动", "分组框7", {70, 13, 130, 27}, "移动到指定目录"),
      control(K::EditBox, "编辑框_使用过视频目录", "分组框7", {199, 13, 288, 27}),
      control(K::Button, "按钮9", "分组框7", {496, 13, 64, 32}, "浏览"),

      control(K::GroupBox, "分组框3", "设置", {8, 93, 584, 192}, "上传配置"),
      control(K::Label, "标签2", "分组框3", {16, 27, 296, 24}, "视频上传间隔                 秒"),
      control(K::EditBox, "编辑框_视频间隔", "分组框3", {104, 27, 48, 24}, "80"),
      control(K::Label, "标签_并行账号数", "分组框3", {320, 27, 256, 24},
              "同时发布账号数            个（1-16）"),
      control(K::EditBox, "编辑框_并行账号数", "分组框3", {424, 27, 40, 24}, "1"),
      // The cap on the run journal's evidence folders (logs/evidence), oldest removed first.
      control(K::Label, "标签_证据保留数", "设置", {420, 293, 168, 24}, "失败证据保留              个"),
      control(K::EditBox, "编辑框_证据保留数", "设置", {500, 293, 56, 24}, "200"),
      checked(control(K::CheckBox, "选择框_自动循环", "分组框3", {10, 71, 494, 16},
                      "循环发布，账号用完后等待                秒从第一个继续开始")),
      control(K::EditBox, "编辑框_循环间隔", "分组框3", {192, 64, 56, 24}, "80"),
      checked(control(K::CheckBox, "选择框_自动放弃", "分组框3", {9, 108, 559, 28},
                      "单个视频上传超过               秒直接放弃（推荐勾选，防止各种意外情况导致软件停止）")),
      control(K::EditBox, "放弃秒", "分组框3", {136, 110, 39, 24}, "300"),
      control(K::CheckBox, "选择框_2账号间隔", "分组框3", {8, 152, 488, 24},
              "账号之间间隔时间              秒"),
      control(K::EditBox, "编辑框_账号间隔", "分组框3", {136, 152, 56, 24}, "80"),

      control(K::CheckBox, "选择框_雷同检测_优酷", "设置", {8, 293, 408, 24},
              "检测优酷是否有雷同内容，有雷同内容，自动处理（删除或者移动）"),
      control(K::Label, "标签18", "设置", {16, 317, 504, 24}, "检测雷同是测试功能，可能不稳定。"),
      control(K::CheckBox, "选择框_禁止指定时间", "设置", {8, 341, 520, 32},
              "在以下指定的时间禁止运行(需要几点禁止，就在下面写即可)"),
      multiline(control(K::EditBox, "编辑框_禁止指定时间", "设置", {16, 373, 496, 80}, "1点2点13点14点")),

      // Page 浏览器.
      control(K::GroupBox, "分组框15", "浏览器", {8, 29, 568, 160},
              "浏览器信息（浏览器能正常打开，不用理会这里的内容）"),
      control(K::Label, "标签7", "分组框15", {8, 20, 112, 32}, "google浏览器全路径："),
      // One line although the box is tall: a path never holds a line break.
      control(K::EditBox, "编辑框_google", "分组框15", {126, 24, 426, 48}, kDefaultChrome),
      control(K::Label, "标签3", "分组框15", {8, 96, 504, 48}, kBrowserHint),
      hidden(control(K::Button, "按钮16", "分组框15", {432, 108, 119, 48}, "浏览器异常修复")),
      chromeDownloadLink(),
      control(K::Button, "按钮11", "浏览器", {312, 317, 136, 48}, "获取当前浏览器版本"),
      control(K::Label, "标签_版本", "浏览器", {8, 261, 256, 192}, "版本"),
      control(K::Label, "标签15", "浏览器", {0, 213, 560, 32}, "软件运行位置"),
      // Where the account browsers run: empty for this machine, else a Selenium Grid's address.
      control(K::Label, "标签_浏览器网格", "浏览器", {264, 373, 296, 24},
              "浏览器网格地址（留空用本机浏览器）："),
      control(K::EditBox, "编辑框_浏览器网格", "浏览器", {264, 401, 296, 26}),

      // Page 通知: where the operator is told when an account needs a person or a run ended.
      control(K::Label, "标签_通知地址", "通知", {16, 37, 552, 24},
              "通知地址（机器人或接收消息的网址，留空不发送）："),
      control(K::EditBox, "编辑框_通知地址", "通知", {16, 65, 552, 26}),
      control(K::Label, "标签_通知格式", "通知", {16, 105, 96, 26}, "消息格式："),
      control(K::ComboBox, "组合框_通知格式", "通知", {112, 105, 200, 26}),
      control(K::Label, "标签_通知密钥", "通知", {16, 145, 552, 24},
              "签名密钥（钉钉、飞书机器人开启签名校验时填写）："),
      control(K::EditBox, "编辑框_通知密钥", "通知", {16, 173, 552, 26}),
      control(K::Button, "按钮_通知测试", "通知", {16, 217, 136, 36}, "发送测试消息"),
      control(K::Label, "标签_通知说明", "通知", {16, 265, 552, 96},
              "账号掉线、今日额度用完、连续失败三次、一轮发布结束或程序因故障停止时发送消息。"
              "同一账号同一类消息一小时内只发一次。"),

      // Page 发布计划: each account's times of the day instead of publishing as fast as the intervals allow.
      control(K::CheckBox, "选择框_按计划发布", "发布计划", {16, 37, 552, 24},
              "按计划发布（每个账号在每个发布时间发布一个视频）"),
      control(K::Label, "标签_发布时段", "发布计划", {16, 73, 552, 24},
              "发布时间（24小时制，空格或逗号分隔，账号文件可另设）："),
      control(K::EditBox, "编辑框_发布时段", "发布计划", {16, 101, 552, 26}, "09:00 12:30 18:00"),
      control(K::Label, "标签_每日上限", "发布计划", {16, 141, 296, 24}, "每个账号每天最多发布（0为不限）："),
      control(K::EditBox, "编辑框_每日上限", "发布计划", {320, 139, 56, 26}, "0"),
      control(K::Label, "标签_随机偏移", "发布计划", {16, 181, 296, 24}, "每个时间随机前后偏移（分钟）："),
      control(K::EditBox, "编辑框_随机偏移", "发布计划", {320, 179, 56, 26}, "10"),
      control(K::Label, "标签_计划说明", "发布计划", {16, 221, 552, 96},
              "错过不到60分钟的时间在启动后补发，更早的跳过并记入运行记录。"
              "不勾选自动循环时当天计划完成后结束，勾选时继续第二天的计划。"),

      // Page 控制台: the remote console, to watch and steer the run from a phone or another computer.
      control(K::Label, "标签_控制台地址", "控制台", {16, 37, 552, 24},
              "控制台地址（[地址:]端口，如 8080 或 0.0.0.0:8080；留空为不开启）："),
      control(K::EditBox, "编辑框_控制台地址", "控制台", {16, 65, 552, 26}),
      control(K::Label, "标签_控制台密码", "控制台", {16, 105, 552, 24},
              "控制台密码（只保存其散列；本机以外的地址必须设置）："),
      control(K::EditBox, "编辑框_控制台密码", "控制台", {16, 133, 552, 26}),
      control(K::Label, "标签_控制台说明", "控制台", {16, 173, 552, 96},
              "在手机或另一台电脑的浏览器里打开控制台地址，可以查看账号、开始或停止发布，"
              "并接管账号的浏览器完成登录或人工验证。保存设置并重新启动程序后生效。"),

      accountMenu(),
  };
}

}  // namespace

const DesignFont& designFont() {
#ifdef _WIN32
  static const DesignFont font{{"SimSun", "NSimSun", "Microsoft YaHei"}, 12};
#else
  static const DesignFont font{
      {"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}, 12};
#endif
  return font;
}

// The table is built at the first call rather than at program start, so other static objects may
// ask for it while they are being initialised.
const std::vector<ControlSpec>& windowDesign() {
  // The language guarantees that a local static is initialised once even when several threads
  // arrive together; the later ones wait for the finished table. After that it is only read and
  // needs no lock.
  static const std::vector<ControlSpec> design = buildDesign();
  return design;
}

// Compares names exactly, byte for byte, entry by entry from the front. With a duplicate name the
// first entry wins and the later one cannot be reached this way. The pointer refers into the
// shared table, so the caller must not delete it.
const ControlSpec* findControl(std::string_view name) {
  // Iterating by reference matters: the address of a copy would dangle as soon as the loop moved
  // on.
  for (const auto& controlSpec : windowDesign())
    if (controlSpec.name == name) return &controlSpec;
  return nullptr;
}

}  // namespace vidrella::form
