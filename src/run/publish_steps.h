#pragma once
// The names of the steps of an attempt, as outcomes and the journal carry them, and the report page's
// words for the publishing steps. Names are character arrays so they are as good as a std::string where
// one is taken.

#include <string_view>

namespace vidrella::run::steps {

// The publication, in the order of its steps.
inline constexpr char kOpenEditor[] = "openEditor";
inline constexpr char kStartUpload[] = "startUpload";
inline constexpr char kEnterTitle[] = "enterTitle";
inline constexpr char kEnterCover[] = "enterCover";
inline constexpr char kEnterDescription[] = "enterDescription";
inline constexpr char kChooseCategory[] = "chooseCategory";
inline constexpr char kFollowProgress[] = "followProgress";
inline constexpr char kSubmitPublication[] = "submitPublication";

// The scheduler's own, before the publication or instead of it.
inline constexpr char kRepeatCheck[] = "repeatCheck";
inline constexpr char kRecordStart[] = "recordStart";
inline constexpr char kRecordSubmission[] = "recordSubmission";
inline constexpr char kForbiddenHours[] = "forbidden hours";

struct StepRow {
  std::string_view name;
  std::string_view words;  // the report page's
};

inline constexpr StepRow kPublishingSteps[] = {
    {kOpenEditor, "打开发布页"},       {kStartUpload, "上传视频"},       {kEnterTitle, "填写标题"},
    {kEnterCover, "设置封面"},         {kEnterDescription, "填写简介"},  {kChooseCategory, "选择分类"},
    {kFollowProgress, "等待上传完成"}, {kSubmitPublication, "点击发布"},
};

// The report page's words for a publishing step; other steps keep their names.
constexpr std::string_view stepWords(std::string_view step) {
  for (const StepRow& row : kPublishingSteps)
    if (row.name == step) return row.words;
  return step;
}

}  // namespace vidrella::run::steps
