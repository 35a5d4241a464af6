#pragma once
// Which video an account publishes next, and what becomes of it afterwards. The scheduler asks for a
// video (pick), lets a random cover be placed beside it (prepareCover) and, once it is published, has it
// deleted or moved away with its cover (dispose). Every setting is read from the window's controls at the
// moment it is needed; messages go to the status bar and, through the caller's writer, to the status
// cell of the account whose turn it is.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "form/form_model.h"
#include "run/material_source.h"
#include "run/title_check.h"

namespace vidrella::run {

// Names of the controls the material handling reads and writes.
namespace material_controls {
inline constexpr std::string_view kDefaultFolder = "编辑框_视频素材目录";
inline constexpr std::string_view kWithSubfolders = "选择框_读取子文件夹";
inline constexpr std::string_view kChooseRandom = "单选框_选择视频_随机";
inline constexpr std::string_view kCheckDuplicates = "选择框_雷同检测_优酷";
inline constexpr std::string_view kDisposeDelete = "单选框_删除";
inline constexpr std::string_view kDisposeMove = "单选框_移动";
inline constexpr std::string_view kUsedFolder = "编辑框_使用过视频目录";
inline constexpr std::string_view kRandomCover = "单选框_本地随机封面";
inline constexpr std::string_view kRandomCoverFolder = "编辑框_随机封面目录";
inline constexpr int kStatusBarPart = 1;  // the status bar part for the material messages
}  // namespace material_controls

// A video's title: its file name without the extension (the text from the last "." of the name on).
std::string videoTitle(std::string_view videoPath);

// The cover belonging to a video: the video path with the file name's own extension (from its last
// ".", whatever its case) replaced by ".jpg"; a name without one gets ".jpg" appended. Folders of the
// path are never touched. Cover preparation, disposal and the publishing cover step all use it.
std::string coverPathFor(std::string_view videoPath);

class MaterialPicker {
 public:
  static constexpr std::size_t kMaxTitleChars = 30;

  MaterialPicker(form::FormModel& form, TitleCheck& titleCheck);

  // The folder to pick from for an account: its own folder when that is a folder, else the default
  // material folder of the window.
  std::string materialFolderFor(std::string_view accountFolder) const;

  // The full path of the video to publish next from `folder`, or "" when this attempt has no video. A
  // video that cannot be used now (held open by another program, empty, unreadable, a title too long
  // for a name that can be given, a duplicate that cannot be disposed of, a name that is no text) gets a
  // status text naming it as it can be shown and the reason, and the pick goes on with the next video;
  // one whose name is no text is handed to the request's passOver. So one such file never holds up the
  // account; a video the request passes over is left out without a word. A duplicate that was disposed
  // of uses up the attempt. Every rename, disposal and status-bar text goes through the request's
  // gate, so after a stop nothing is written, moved or renamed and the result is "".
  std::string pick(std::string_view folder, const PickRequest& request);

  // Whether `folder` holds a video the pick would consider (subfolders as 选择框_读取子文件夹 says).
  bool hasVideo(std::string_view folder) const;

  // In random-cover mode, copies a random picture of the cover folder to the video's cover path, unless
  // a file is already there.
  void prepareCover(std::string_view videoPath);

  // Deletes the video and its cover, or moves both into the used-material folder. Failures change
  // nothing and are not reported.
  void dispose(std::string_view videoPath);

 private:
  struct Outcome;
  std::vector<std::string> videosOf(std::string_view folder) const;
  Outcome tryVideo(const std::string& path, const PickRequest& request);
  Outcome shortenOverlongTitle(const std::string& path, const PickRequest& request);
  // Shows a material message in the status bar through the request's gate.
  void showInStatusBar(std::string_view text, const PickRequest& request);

  form::FormModel& form_;
  TitleCheck& titleCheck_;
};

// Window handler for a click on 单选框_移动: an empty used-material folder becomes the run folder's
// "已使用视频", which is created (one level) when missing.
void applyUsedFolderDefault(form::FormModel& form, std::string_view runFolder);

// Shows a folder chooser (title, starting folder) and gives the chosen folder, or nullopt/"" on cancel.
using FolderChooser =
    std::function<std::optional<std::string>(std::string_view title, std::string_view start)>;

inline constexpr std::string_view kChooseFolderTitle = "请选择一个文件夹";

// Window handler for a click on 按钮8: the folder the operator confirms replaces the default material
// folder; a cancel changes nothing.
void chooseMaterialFolder(form::FormModel& form, std::string_view runFolder, const FolderChooser& chooser);

}  // namespace vidrella::run
