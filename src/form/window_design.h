#pragma once
// The main window as data: every control with its name, kind, parent, geometry, design text and design
// state, in the window's control order. The Qt window draws itself from this table and the settings
// store walks it; nothing here depends on a GUI.

#include <string>
#include <string_view>
#include <vector>

namespace vidrella::form {

enum class ControlKind {
  Window,
  TabControl,
  // A page of a tab control, named by its title. Its geometry is {0, 0, width, height} of the tab
  // control, and the controls on it are placed relative to the tab control's top-left corner, tab
  // header included, as in the Windows design.
  TabPage,
  GroupBox,
  Button,
  Label,
  EditBox,
  CheckBox,
  RadioButton,
  ComboBox,
  ListView,
  StatusBar,
  Timer,
  Hyperlink,
  Menu,
};

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ListColumn {
  std::string title;
  int width = 0;
};

struct ControlSpec {
  std::string name;
  ControlKind kind = ControlKind::Label;
  std::string parent;  // name of the parent control or tab page; empty for the window itself
  Geometry geometry;
  std::string designText;
  bool designChecked = false;  // check boxes and radio buttons
  bool visible = true;
  bool enabled = true;
  bool multiline = false;              // edit boxes with several lines
  std::vector<ListColumn> columns;     // list view
  std::vector<int> statusPartWidths;   // status bar; the last part (-1) takes the rest
  std::vector<std::string> menuItems;  // menu
  int timerPeriodMs = 0;               // timer
  std::string url;                     // hyperlink target
};

// Names used throughout the program.
inline constexpr std::string_view kWindow = "窗口";
inline constexpr std::string_view kAccountList = "超级列表框1";
inline constexpr std::string_view kStatusBar = "状态条1";
inline constexpr std::string_view kAccountMenu = "账号管理";

// The font the design's texts are laid out for. Runs of blanks in a text leave the room of the edit box
// placed over them, so a blank must be half as wide as a Chinese character, as in the system's 宋体 at
// 9 pt (12 pixels at the design's 96 dpi). The first installed family of the list is used; the last ones
// are proportional, only so that the texts still show where no other is installed.
struct DesignFont {
  std::vector<std::string> families;
  int pixelSize = 0;
};
const DesignFont& designFont();

// The whole design, parents before their children, in control order.
const std::vector<ControlSpec>& windowDesign();

// The design entry named `name`, or nullptr.
const ControlSpec* findControl(std::string_view name);

}  // namespace vidrella::form
