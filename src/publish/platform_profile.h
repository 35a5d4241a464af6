#pragma once
// What the program knows of the platform's pages: the paths of its pages, the CSS selectors and texts
// the publishing steps use, and their fixed numbers. Platforms change their pages; an operator follows
// such a change by editing <run>/data/platform.json instead of waiting for a new build. Each path and
// each selector is a list: the pages as they were first known come first, the pages as the platform
// serves them today next.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/platform_address.h"

namespace vidrella::publish {

// Selectors for one element, tried in order: the first that matches on the page is used.
using SelectorList = std::vector<std::string>;
// Known paths of one page, tried in order when the program opens the page; any of them is that page.
using PathList = std::vector<std::string>;

struct PlatformProfile {
  PathList addVideoPath = pathList(kAddVideoPaths);
  PathList firstPagePath = pathList(kFirstPagePaths);
  PathList loginPath = pathList(kLoginPaths);
  std::string pageMarker = "拖拽视频";                         // shown once the add-video page takes a file
  SelectorList nickname = {".user-name", ".user-info .name"};  // the logged-in account's nickname
  SelectorList quota = {"strong"};       // first match: what the account may still publish
  SelectorList progress = {".percent"};  // the upload's progress text
  SelectorList uploadSuccessTip = {".upload-tip.upload-success"};
  std::string processingText = "文件处理中...";
  std::string uploadSucceededText = "视频上传成功！";
  // The video's file input: the first entry that names a single element of the page; when none does
  // (several file inputs, and no later entry there), the first match of the first entry that matches.
  SelectorList videoInput = {"input[type=file]", "input.chunkUploader-input[type=file][name=video]"};
  SelectorList titleInput = {".titleErrorInput", "input.titleErrorInput",
                             "input[placeholder^=\"请输入标题\"]"};
  SelectorList coverUpload = {".upload-file.mp-upload", "div.cover-button .upload-file"};
  SelectorList coverConfirm = {".button.positive-button"};
  SelectorList description = {".abstract-main-textarea", "textarea.abstract-main-textarea",
                              "textarea[placeholder*=\"视频描述\"]"};
  SelectorList categoryEntries = {"div.select-list > ul > li"};  // both drop-downs, first-level entries first
  SelectorList publishButton = {".positive-button.active", "li.publish-report-btn.positive-button.active"};
  // A match on a page shows the platform's login page (a path with "login" in it does too).
  SelectorList loginForm = {"form input[type=password], .login-form, form[action*=login]"};
  // In the text or title of a page that is not the add-video page: a verification a person must solve.
  std::string verificationText = "安全验证";
  int longestTitle = 30;       // characters the page takes as a title
  int firstLevelEntries = 26;  // first-level entries before the second-level ones
  int publishClicks = 21;      // clicks on the publish button at the most
  int pageTries = 20;          // half seconds the wait for the page marker lasts after a launch

  bool operator==(const PlatformProfile&) const = default;
};

// A profile's selectors with a name each, in the order the file has them: what the health check reports.
struct NamedSelectors {
  std::string_view key;
  const SelectorList& selectors;
};
std::vector<NamedSelectors> selectorLists(const PlatformProfile& profile);

// The platform's addresses on `base` with the profile's paths.
PlatformAddress platformAddress(const PlatformProfile& profile,
                                std::string base = std::string(kRealPlatformBase));

inline constexpr std::string_view kPlatformProfileFile = "platform.json";

// The profile file's text for `profile` (the defaults for editing); paths and selectors are written as
// lists.
std::string platformProfileText(const PlatformProfile& profile = {});

// Reads a profile file. A file with an unknown key, a missing key, or a value of the wrong type (or a
// number below 1, or an empty list) is refused: nullopt, with `error` naming the key. A path or selector
// may be a single text (as earlier versions wrote them) or a list of texts. Keys added after the first
// profiles were written (loginPath, loginForm, verificationText, videoInput) may be missing: they keep
// their defaults.
std::optional<PlatformProfile> parsePlatformProfile(std::string_view text, std::string& error);

// The profile of a run folder: <run>/data/platform.json when it exists, else the defaults. nullopt
// (with `error`) when the file exists but is refused; the run must not start then.
std::optional<PlatformProfile> loadPlatformProfile(const std::string& runDir, std::string& error);

}  // namespace vidrella::publish
