#include "run/material_picker.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/file_util.h"
#include "common/random_draw.h"
#include "common/text.h"
#include "platform/file_ops.h"
#include "run/run_settings.h"

namespace vidrella::run {
namespace mc = material_controls;

namespace {
constexpr std::string_view kVideoPattern = "*.mp4";
constexpr std::string_view kPicturePattern = "*.jpg";
constexpr std::string_view kCoverExtension = ".jpg";
constexpr std::string_view kUsedFolderName = "已使用视频";
constexpr std::string_view kNoVideoStatusBar = "视频素材目录没有视频";
constexpr std::string_view kNoVideoStatus = "没有视频";
constexpr std::string_view kDuplicateStatus = "内容雷同：";
constexpr std::string_view kSkippedStatus = "跳过视频：";
constexpr std::string_view kInUseReason = "（正被其他程序占用）";
constexpr std::string_view kDuplicateStaysReason = "（内容雷同，但无法删除或移动）";
constexpr std::string_view kRenameReason = "（标题超过30个字，无法改名为：";
constexpr std::string_view kEmptyReason = "（文件为空）";
constexpr std::string_view kUnreadableReason = "（无法读取）";
constexpr std::string_view kNotTextReason =
    "（文件名不是有效的 UTF-8 文字，浏览器无法上传，请改名；本次运行不再尝试）";

// Runs a change the pick makes through the request's gate: never after a stop.
bool whileRunIsOn(const PickRequest& request, const std::function<void()>& change) {
  if (request.stop.stop_requested()) return false;
  if (!request.whileOpen) {
    change();
    return true;
  }
  return request.whileOpen(change);
}

// A random index below n (n at least 1).
std::size_t randomIndex(std::size_t n) {
  return static_cast<std::size_t>(RandomDraw::position(static_cast<int>(n)) - 1);
}

// The file name's extension with its dot; "" for a name without one.
std::string_view extensionOf(std::string_view path) {
  std::string_view name = platform::fileNamePart(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}
}  // namespace

std::string videoTitle(std::string_view videoPath) {
  std::string_view name = platform::fileNamePart(videoPath);
  return std::string(name.substr(0, name.size() - extensionOf(videoPath).size()));
}

std::string coverPathFor(std::string_view videoPath) {
  std::string_view withoutExtension = videoPath.substr(0, videoPath.size() - extensionOf(videoPath).size());
  return std::string(withoutExtension) + std::string(kCoverExtension);
}

// What became of one video the pick tried.
struct MaterialPicker::Outcome {
  enum class Kind {
    Usable,   // `path` is the video to publish
    Gone,     // no such file any more: the next one is tried, nothing to report
    Skipped,  // cannot be used now; `reason` says why, the next one is tried
    UsedUp,   // a duplicate, disposed of: the attempt has no video
    Stopped,  // a stop was requested
  };
  Kind kind;
  std::string path;
  std::string reason;
};

MaterialPicker::MaterialPicker(form::FormModel& form, TitleCheck& titleCheck)
    : form_(form), titleCheck_(titleCheck) {}

std::string MaterialPicker::materialFolderFor(std::string_view accountFolder) const {
  if (files::isDirectory(accountFolder)) return std::string(accountFolder);
  return form_.text(mc::kDefaultFolder);
}

void MaterialPicker::showInStatusBar(std::string_view text, const PickRequest& request) {
  whileRunIsOn(request, [&] { form_.setStatusText(mc::kStatusBarPart, text); });
}

std::vector<std::string> MaterialPicker::videosOf(std::string_view folder) const {
  return platform::listFiles(folder, kVideoPattern, form_.checked(mc::kWithSubfolders));
}

bool MaterialPicker::hasVideo(std::string_view folder) const {
  return !videosOf(folder).empty();
}

std::string MaterialPicker::pick(std::string_view folder, const PickRequest& request) {
  auto write = [&](std::string_view text) {
    if (request.writeStatus) whileRunIsOn(request, [&] { request.writeStatus(text); });
  };
  std::vector<std::string> videos = videosOf(folder);
  if (request.stop.stop_requested()) return {};
  if (videos.empty()) {
    showInStatusBar(kNoVideoStatusBar, request);
    write(kNoVideoStatus);
    return {};
  }
  const bool random = form_.checked(mc::kChooseRandom);
  bool namedOne = false;  // a video was named with the reason it cannot be used
  while (!videos.empty()) {
    std::size_t index = random ? randomIndex(videos.size()) : 0;
    std::string candidate = std::move(videos[index]);
    videos.erase(videos.begin() + static_cast<std::ptrdiff_t>(index));

    Outcome outcome = tryVideo(candidate, request);
    switch (outcome.kind) {
      case Outcome::Kind::Usable:
        return outcome.path;
      case Outcome::Kind::UsedUp:
        write(std::string(kDuplicateStatus) + videoTitle(candidate));
        return {};
      case Outcome::Kind::Stopped:
        return {};
      case Outcome::Kind::Skipped: {
        std::string text = std::string(kSkippedStatus) + platform::shownPath(candidate) + outcome.reason;
        showInStatusBar(text, request);
        write(text);
        namedOne = true;
        break;
      }
      case Outcome::Kind::Gone:
        break;
    }
  }
  // Every video listed was gone by now or is passed over: as good as an empty folder.
  if (!namedOne) {
    showInStatusBar(kNoVideoStatusBar, request);
    write(kNoVideoStatus);
  }
  return {};
}

MaterialPicker::Outcome MaterialPicker::tryVideo(const std::string& path, const PickRequest& request) {
  if (request.stop.stop_requested()) return {Outcome::Kind::Stopped, {}, {}};
  if (request.passedOver && request.passedOver(path)) return {Outcome::Kind::Gone, {}, {}};
  if (!platform::fileExists(path)) return {Outcome::Kind::Gone, {}, {}};
  // The browser takes a path only as text: it would get another name and never see the file.
  if (!platform::isPathText(path)) {
    if (request.passOver) request.passOver(path);
    return {Outcome::Kind::Skipped, {}, std::string(kNotTextReason)};
  }
  // A copy or download still running, or a file another program holds: tried again at a later attempt.
  if (platform::isOpenForWriting(path)) return {Outcome::Kind::Skipped, {}, std::string(kInUseReason)};
  // Nothing the platform could take; tried again at a later attempt, when it may have been filled in.
  if (platform::fileSize(path).value_or(0) == 0)
    return {Outcome::Kind::Skipped, {}, std::string(kEmptyReason)};
  if (!platform::isReadable(path)) return {Outcome::Kind::Skipped, {}, std::string(kUnreadableReason)};

  if (form_.checked(mc::kCheckDuplicates)) {
    bool duplicate = titleCheck_.isDuplicate(videoTitle(path), request.stop);
    if (request.stop.stop_requested()) return {Outcome::Kind::Stopped, {}, {}};
    if (duplicate) {
      if (!whileRunIsOn(request, [&] { dispose(path); })) return {Outcome::Kind::Stopped, {}, {}};
      if (platform::fileExists(path)) return {Outcome::Kind::Skipped, {}, std::string(kDuplicateStaysReason)};
      return {Outcome::Kind::UsedUp, {}, {}};
    }
  }
  return shortenOverlongTitle(path, request);
}

// The file name is the title on the platform, which takes at most 30 characters. Only the file name
// changes, and the cover beside the video keeps its pairing: it is renamed with it, or nothing is.
MaterialPicker::Outcome MaterialPicker::shortenOverlongTitle(const std::string& path,
                                                             const PickRequest& request) {
  std::string title = videoTitle(path);
  if (text::charCount(title) <= kMaxTitleChars) return {Outcome::Kind::Usable, path, {}};
  std::string_view folder =
      std::string_view(path).substr(0, path.size() - platform::fileNamePart(path).size());
  std::string shortPath =
      std::string(folder) + text::leftChars(title, kMaxTitleChars) + std::string(extensionOf(path));
  Outcome refused{Outcome::Kind::Skipped,
                  {},
                  std::string(kRenameReason) + std::string(platform::fileNamePart(shortPath)) + "）"};
  if (!platform::isValidTargetPath(shortPath)) return refused;

  std::string cover = coverPathFor(path);
  std::string shortCover = coverPathFor(shortPath);
  bool hasCover = platform::fileExists(cover);
  if (hasCover && platform::fileExists(shortCover)) return refused;
  bool renamed = false;
  auto rename = [&] {
    if (!platform::renameFile(path, shortPath)) return;
    if (hasCover && !platform::renameFile(cover, shortCover)) {
      platform::renameFile(shortPath, path);
      return;
    }
    renamed = true;
  };
  if (!whileRunIsOn(request, rename)) return {Outcome::Kind::Stopped, {}, {}};
  if (!renamed) return refused;
  return {Outcome::Kind::Usable, shortPath, {}};
}

void MaterialPicker::prepareCover(std::string_view videoPath) {
  if (!form_.checked(mc::kRandomCover)) return;
  std::vector<std::string> pictures =
      platform::listFiles(form_.text(mc::kRandomCoverFolder), kPicturePattern, false);
  if (pictures.empty()) return;
  platform::copyFile(pictures[randomIndex(pictures.size())], coverPathFor(videoPath));
}

void MaterialPicker::dispose(std::string_view videoPath) {
  std::string cover = coverPathFor(videoPath);
  RunSettings settings = runSettingsOf(form_);
  if (settings.disposal == Disposal::Delete) {
    platform::deleteFile(videoPath);
    platform::deleteFile(cover);
    return;
  }
  // With no used-material folder set there is nowhere to move to (never the root of the drive).
  if (settings.usedFolder.empty()) return;
  std::string target = platform::withTrailingSeparator(settings.usedFolder);
  platform::moveFile(videoPath, target + std::string(platform::fileNamePart(videoPath)));
  platform::moveFile(cover, target + std::string(platform::fileNamePart(cover)));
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
