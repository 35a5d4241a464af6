// The platform profile file: the defaults round-trip, a file of an earlier version (single texts) still
// loads as it was, and a file the program cannot trust is refused with the key named.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "publish/platform_profile.h"
#include "temp_dir.h"

namespace vidrella::publish {
namespace {

using Json = nlohmann::ordered_json;

// The profile file as earlier versions wrote it: every path and selector a single text, and no key
// that came later.
constexpr std::string_view kEarlierFile = R"({
  "addVideoPath": "/mpfe/v3/main/news/addvideo",
  "firstPagePath": "/mpfe/v3/main/first/page",
  "pageMarker": "拖拽视频",
  "nickname": ".user-name",
  "quota": "strong",
  "progress": ".percent",
  "uploadSuccessTip": ".upload-tip.upload-success",
  "processingText": "文件处理中...",
  "uploadSucceededText": "视频上传成功！",
  "titleInput": ".titleErrorInput",
  "coverUpload": ".upload-file.mp-upload",
  "coverConfirm": ".button.positive-button",
  "description": ".abstract-main-textarea",
  "categoryEntries": "div.select-list > ul > li",
  "publishButton": ".submit-button.active",
  "longestTitle": 30,
  "firstLevelEntries": 26,
  "publishClicks": 21,
  "pageTries": 20
})";

// Covers the round trip twice, for the defaults and for a changed profile, and in between looks at
// the written text itself.
TEST(PlatformProfile, DefaultsComeBackFromTheirOwnFileWhichShowsTheLists) {
  std::string error;
  auto profile = parsePlatformProfile(platformProfileText(), error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(*profile, PlatformProfile{});
  EXPECT_EQ(profile->firstLevelEntries, 26);
  EXPECT_EQ(profile->longestTitle, 30);

  // Comparing profiles cannot show how a value was written, since a single text loads as a list of
  // one. The raw JSON is therefore checked for arrays.
  Json written = Json::parse(platformProfileText());
  EXPECT_EQ(written["addVideoPath"],
            Json::array({"/mpfe/v3/main/news/addvideo", "/mpfe/v4/contentManagement/news/addvideo"}));
  EXPECT_EQ(written["firstPagePath"],
            Json::array({"/mpfe/v3/main/first/page", "/mpfe/v4/contentManagement/first/page"}));
  EXPECT_EQ(written["loginPath"], Json::array({"/mpfe/v4/login"}));
  EXPECT_EQ(written["nickname"], Json::array({".user-name", ".user-info .name"}));
  EXPECT_EQ(written["quota"], Json::array({"strong"})) << "a list of one is a list too";
  EXPECT_TRUE(written["pageMarker"].is_string()) << "texts that are no selectors stay texts";

  PlatformProfile changed;
  // Changes one list and one number, so a writer that put out the defaults in place of the given
  // values would fail the comparison.
  changed.publishButton = {".submit-button.active", ".positive-button.active"};
  changed.publishClicks = 5;
  auto again = parsePlatformProfile(platformProfileText(changed), error);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, changed);
}

TEST(PlatformProfile, AFileOfAnEarlierVersionLoadsAsItWasWithTheLaterKeysAtTheirDefaults) {
  std::string error;
  auto profile = parsePlatformProfile(kEarlierFile, error);
  ASSERT_TRUE(profile) << error;
  // A single text becomes a list of one. The second address among today's defaults is not added,
  // so a file that names a key replaces its default entirely.
  EXPECT_EQ(profile->addVideoPath, PathList{"/mpfe/v3/main/news/addvideo"});
  EXPECT_EQ(profile->firstPagePath, PathList{"/mpfe/v3/main/first/page"});
  EXPECT_EQ(profile->nickname, SelectorList{".user-name"});
  EXPECT_EQ(profile->publishButton, SelectorList{".submit-button.active"});
  // These keys are absent from the earlier file, so each must equal the value of a freshly built
  // profile.
  const PlatformProfile defaults;
  EXPECT_EQ(profile->loginPath, defaults.loginPath);
  EXPECT_EQ(profile->videoInput, defaults.videoInput);
  EXPECT_EQ(profile->loginForm, defaults.loginForm);
  EXPECT_EQ(profile->verificationText, "安全验证");
  // Carries the loaded list through to the addresses: with one path in the profile, the v4 address
  // is no longer recognised as the add-video page.
  PlatformAddress platform = platformAddress(*profile, "https://mp.sohu.com");
  EXPECT_EQ(platform.addVideoPage(), "https://mp.sohu.com/mpfe/v3/main/news/addvideo");
  EXPECT_FALSE(platform.isAddVideoPage("https://mp.sohu.com/mpfe/v4/contentManagement/news/addvideo"))
      << "a profile that names one address knows only that one";
}

// Not every missing key is refused: publishButton, which the earlier file already had, is
// required, while later ones such as loginPath fall back to their defaults.
TEST(PlatformProfile, RefusesUnknownMissingAndMistypedKeysNamingThem) {
  struct Case {
    std::string key;
    Json value;  // null: the key left out
    // The key with its quotation marks, as it must appear somewhere in the error text.
    std::string names;
  };
  // The title length is refused as the text "30", as 0 and as 2.5. Lists are refused when empty,
  // when nested, or when a single entry is no text, even if the entry before it is valid.
  for (const Case& c :
       {Case{"extra", 1, "\"extra\""}, Case{"publishButton", nullptr, "\"publishButton\""},
        Case{"longestTitle", "30", "\"longestTitle\""}, Case{"longestTitle", 0, "\"longestTitle\""},
        Case{"longestTitle", 2.5, "\"longestTitle\""}, Case{"quota", Json::object(), "\"quota\""},
        Case{"quota", 7, "\"quota\""}, Case{"verificationText", 1, "\"verificationText\""},
        Case{"pageMarker", Json::array({"拖拽视频"}), "\"pageMarker\""},
        Case{"nickname", Json::array({".user-name", 1}), "\"nickname\""},
        Case{"nickname", Json::array({Json::array({".user-name"})}), "\"nickname\""},
        Case{"addVideoPath", Json::array(), "\"addVideoPath\""},
        Case{"firstPagePath", Json::array({nullptr}), "\"firstPagePath\""},
        Case{"loginPath", true, "\"loginPath\""},
        Case{"videoInput", Json::array({"input[type=file]", false}), "\"videoInput\""}}) {
    // Each case starts from a fresh copy of the valid default file, so the one changed key is the
    // only possible cause of the refusal.
    Json file = Json::parse(platformProfileText());
    if (c.value.is_null())
      file.erase(c.key);
    else
      file[c.key] = c.value;
    std::string error;
    EXPECT_FALSE(parsePlatformProfile(file.dump(), error)) << file.dump();
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
  std::string error;
  // Valid JSON whose top level is not an object is refused too.
  EXPECT_FALSE(parsePlatformProfile("[1]", error));
  Json nullQuota = Json::parse(platformProfileText());
  // The table uses null to mean a key left out, so a null that is really written in the file needs
  // its own check: it is refused like any other wrong type.
  nullQuota["quota"] = nullptr;
  EXPECT_FALSE(parsePlatformProfile(nullQuota.dump(), error));
  EXPECT_NE(error.find("\"quota\""), std::string::npos) << error;
}

TEST(PlatformProfile, RunFolderWithoutAFileUsesTheDefaults) {
  vidrella::testing::TempDir dir;
  std::string error;
  // A missing file is no error. The comparison also fails on an empty result, so it proves that a
  // profile was returned.
  EXPECT_EQ(loadPlatformProfile(dir.path(), error), PlatformProfile{});
  dir.write("data/platform.json", "{\"addVideoPath\": 1}");
  // A file that exists but is invalid does not fall back to the defaults: loading fails, and the
  // error names the file's path so that the operator can find it.
  EXPECT_FALSE(loadPlatformProfile(dir.path(), error));
  EXPECT_NE(error.find(dir.file("data/platform.json")), std::string::npos) << error;
}

}  // namespace
}  // namespace vidrella::publish
