#include "run/material_picker.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/file_util.h"
#include "common/random_draw.h"
#include "common/text.h"
#include "platform/file_ops.h"

namespace vidrella::run {
namespace mc = material_controls;

namespace {
constexpr std::string_view kVideoPattern = "*.mp4";
constexpr std::string_view kPicturePattern = "*.jpg";
constexpr std::string_view kUsedFolderName = "已使用视频";

const std::string& drawOne(const std::vector<std::string>& paths) {
  return paths[static_cast<std::size_t>(RandomDraw::position(static_cast<int>(paths.size())) - 1)];
}
}  // namespace

std::string videoTitle(std::string_view videoPath) {
  std::string_view name = platform::fileNamePart(videoPath);
  std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string coverPathFor(std::string_view videoPath) {
  return text::replaceAll(videoPath, ".mp4", ".jpg");
}

MaterialPicker::MaterialPicker(form::FormModel& form, AppState& state, TitleCheck& titleCheck)
    : form_(form), state_(&state), titleCheck_(titleCheck) {}

MaterialPicker::MaterialPicker(form::FormModel& form, TitleCheck& titleCheck) : form_(form), titleCheck_(titleCheck) {}

std::string MaterialPicker::materialFolderFor(std::string_view accountFolder) const {
  if (files::isDirectory(accountFolder)) return std::string(accountFolder);
  return form_.text(mc::kDefaultFolder);
}

std::string MaterialPicker::pick(std::string_view folder, const std::function<void(std::string_view)>& writeStatus,
                                 std::stop_token stop) {
  std::vector<std::string> videos =
      platform::listFiles(folder, kVideoPattern, form_.checked(mc::kWithSubfolders));
  if (videos.empty()) {
    form_.setStatusText(mc::kStatusBarPart, "视频素材目录没有视频");
    writeRowStatus("没有视频", writeStatus);
    return {};
  }
  std::string chosen = form_.checked(mc::kChooseRandom) ? drawOne(videos) : videos.front();

  // A copy or download still running: skipped silently, tried again at a later attempt.
  if (platform::fileExists(chosen) && platform::isOpenForWriting(chosen)) return {};

  if (form_.checked(mc::kCheckDuplicates)) {
    std::string title = videoTitle(chosen);
    bool duplicate = titleCheck_.isDuplicate(title);
    if (stop.stop_requested()) return {};
    if (duplicate) {
      writeRowStatus("内容雷同：" + title, writeStatus);
      dispose(chosen);
      return {};
    }
  }

  chosen = shortenOverlongTitle(chosen);
  return platform::fileExists(chosen) ? chosen : std::string();
}

// The file name is the title on the platform, which takes at most 30 characters. The title is replaced
// wherever it occurs in the path; should that change a folder too, the rename fails and the caller sees no
// file under the new path.
std::string MaterialPicker::shortenOverlongTitle(const std::string& path) {
  std::string title = videoTitle(path);
  if (text::charCount(title) <= kMaxTitleChars) return path;
  std::string shortPath = text::replaceAll(path, title, text::leftChars(title, kMaxTitleChars));
  if (platform::isValidTargetPath(shortPath)) platform::renameFile(path, shortPath);
  return shortPath;
}

void MaterialPicker::prepareCover(std::string_view videoPath) {
  if (!form_.checked(mc::kRandomCover)) return;
  std::vector<std::string> pictures =
      platform::listFiles(form_.text(mc::kRandomCoverFolder), kPicturePattern, false);
  if (pictures.empty()) return;
  platform::copyFile(drawOne(pictures), coverPathFor(videoPath));
}

void MaterialPicker::dispose(std::string_view videoPath) {
  std::string cover = coverPathFor(videoPath);
  if (form_.checked(mc::kDisposeDelete)) {
    platform::deleteFile(videoPath);
    platform::deleteFile(cover);
    return;
  }
  // With no used-material folder set there is nowhere to move to (never the root of the drive).
  std::string usedFolder = form_.text(mc::kUsedFolder);
  if (usedFolder.empty()) return;
  std::string target = platform::withTrailingSeparator(usedFolder);
  platform::moveFile(videoPath, target + std::string(platform::fileNamePart(videoPath)));
  platform::moveFile(cover, target + std::string(platform::fileNamePart(cover)));
}

void MaterialPicker::writeRowStatus(std::string_view message,
                                    const std::function<void(std::string_view)>& writeStatus) {
  if (writeStatus) return writeStatus(message);
  if (state_) form_.setCell(state_->currentRow.load(), mc::kStatusColumn, message);
}

void applyUsedFolderDefault(form::FormModel& form, std::string_view runFolder) {
  if (!form.text(mc::kUsedFolder).empty()) return;
  std::string folder = files::joinPath(runFolder, kUsedFolderName);
  form.setText(mc::kUsedFolder, folder);
  std::error_code ec;
  std::filesystem::create_directory(files::toFsPath(folder), ec);
}

void chooseMaterialFolder(form::FormModel& form, std::string_view runFolder, const FolderChooser& chooser) {
  if (!chooser) return;
  std::optional<std::string> chosen = chooser(kChooseFolderTitle, runFolder);
  if (chosen && !chosen->empty()) form.setText(mc::kDefaultFolder, *chosen);
}

}  // namespace vidrella::run
