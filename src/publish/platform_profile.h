#pragma once
// What the program knows of the platform's pages: the paths of its two pages, the CSS selectors and
// texts the publishing steps use, and their fixed numbers. Platforms change their pages; an operator
// follows such a change by editing <run>/data/platform.json instead of waiting for a new build. The
// built-in defaults are the platform's pages as they are known today.

#include <optional>
#include <string>
#include <string_view>

namespace vidrella::publish {

struct PlatformProfile {
  std::string addVideoPath = "/mpfe/v3/main/news/addvideo";
  std::string firstPagePath = "/mpfe/v3/main/first/page";
  std::string pageMarker = "拖拽视频";  // shown once the add-video page takes a file
  std::string nickname = ".user-name";  // the logged-in account's nickname
  std::string quota = "strong";         // first match: what the account may still publish
  std::string progress = ".percent";    // the upload's progress text
  std::string uploadSuccessTip = ".upload-tip.upload-success";
  std::string processingText = "文件处理中...";
  std::string uploadSucceededText = "视频上传成功！";
  std::string titleInput = ".titleErrorInput";
  std::string coverUpload = ".upload-file.mp-upload";
  std::string coverConfirm = ".button.positive-button";
  std::string description = ".abstract-main-textarea";
  std::string categoryEntries = "div.select-list > ul > li";  // both drop-downs, first-level entries first
  std::string publishButton = ".positive-button.active";
  // A match on a page shows the platform's login page (a path with "login" in it does too).
  std::string loginForm = "form input[type=password], .login-form, form[action*=login]";
  // In the text or title of a page that is not the add-video page: a verification a person must solve.
  std::string verificationText = "安全验证";
  int longestTitle = 30;       // characters the page takes as a title
  int firstLevelEntries = 26;  // first-level entries before the second-level ones
  int publishClicks = 21;      // clicks on the publish button at the most
  int pageTries = 20;          // half seconds the wait for the page marker lasts after a launch

  bool operator==(const PlatformProfile&) const = default;
};

inline constexpr std::string_view kPlatformProfileFile = "platform.json";

// The profile file's text for `profile` (the defaults for editing).
std::string platformProfileText(const PlatformProfile& profile = {});

// Reads a profile file. A file with an unknown key, a missing key, or a value of the wrong type (or a
// number below 1) is refused: nullopt, with `error` naming the key. Keys added after the first profiles
// were written (loginForm, verificationText) may be missing: they keep their defaults.
std::optional<PlatformProfile> parsePlatformProfile(std::string_view text, std::string& error);

// The profile of a run folder: <run>/data/platform.json when it exists, else the defaults. nullopt
// (with `error`) when the file exists but is refused; the run must not start then.
std::optional<PlatformProfile> loadPlatformProfile(const std::string& runDir, std::string& error);

}  // namespace vidrella::publish
