#include "practice/publication_check.h"

#include "common/text.h"
#include "publish/category_catalog.h"

namespace vidrella::practice {
namespace {

CheckedPublication refused(int status, std::string message) {
  CheckedPublication checked;
  checked.refusalStatus = status;
  checked.refusal = std::move(message);
  return checked;
}

}  // namespace

CheckedPublication PublicationCheck::check(const nlohmann::json& json, const std::string& nickname) const {
  auto textOf = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto intOf = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_number_integer() ? it->get<int>() : -1;
  };
  const std::string videoId = textOf("video");
  const std::string coverId = textOf("cover");
  const auto video = uploads_.status(videoId);
  const auto cover = uploads_.status(coverId);
  if (!video || video->kind != UploadKind::Video || video->nickname != nickname ||
      video->state != UploadState::Done)
    return refused(400, "视频还没有上传完成");
  if (!cover || cover->kind != UploadKind::Cover || cover->nickname != nickname ||
      cover->state != UploadState::Done)
    return refused(400, "请上传封面");
  const std::string title(text::trimBlanks(textOf("title")));
  const std::size_t titleChars = text::charCount(title);
  if (title.empty() || titleChars < static_cast<std::size_t>(titleMinChars_) ||
      titleChars > static_cast<std::size_t>(titleMaxChars_))
    return refused(
        400, "标题需为" + std::to_string(titleMinChars_) + "-" + std::to_string(titleMaxChars_) + "个字");
  const std::string description = textOf("description");
  if (text::trimBlanks(description).empty()) return refused(400, "请填写简介");
  const auto* channel = publish::CategoryCatalog::channel(intOf("channelId"));
  if (!channel) return refused(400, "请选择分类");
  const auto subs = publish::CategoryCatalog::secondLevelOf(channel->id);
  const int categoryId = intOf("categoryId");
  std::string categoryName;
  for (const auto& sub : subs)
    if (sub.id == categoryId) categoryName = std::string(sub.name);
  if (!subs.empty() && categoryName.empty()) return refused(400, "请选择二级分类");

  CheckedPublication checked;
  checked.videoId = videoId;
  checked.coverId = coverId;
  Publication& publication = checked.publication;
  publication.nickname = nickname;
  publication.title = title;
  publication.description = description;
  publication.channelId = channel->id;
  publication.channel = std::string(channel->name);
  publication.categoryId = subs.empty() ? 0 : categoryId;
  publication.category = categoryName;
  publication.cover = cover->file;
  publication.video = video->file;
  return checked;
}

}  // namespace vidrella::practice
