// The publish request's checks on their own, over a real upload registry: which requests are refused,
// with which status and words, and what an accepted one publishes.

#include "practice/publication_check.h"

#include <gtest/gtest.h>

#include "virtual_clock.h"

namespace vidrella::practice {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

class PublicationCheckTest : public ::testing::Test {
 protected:
  // An upload of the account that has arrived whole; a video then processes for `processing`.
  std::string uploaded(UploadKind kind, const std::string& nickname, const std::string& name,
                       std::chrono::milliseconds processing = 0ms) {
    const std::string bytes = "bytes of " + name;
    const std::string id = uploads.open(kind, nickname, name, bytes.size());
    EXPECT_TRUE(uploads.begin(id, nickname));
    EXPECT_TRUE(uploads.receive(id, bytes));
    uploads.finish(id, processing);
    return id;
  }
  static Json request(const std::string& video, const std::string& cover, const std::string& title,
                      int channelId, int categoryId, const std::string& description = "简介") {
    return {{"video", video},         {"cover", cover},
            {"title", title},         {"description", description},
            {"channelId", channelId}, {"categoryId", categoryId}};
  }

  VirtualClock clock;
  UploadRegistry uploads{clock};
};

TEST_F(PublicationCheckTest, RefusesARequestMissingAPieceWithThePagesWords) {
  const std::string video = uploaded(UploadKind::Video, "阿强", "v.mp4");
  const std::string cover = uploaded(UploadKind::Cover, "阿强", "v.jpg");
  const std::string processing = uploaded(UploadKind::Video, "阿强", "p.mp4", 1h);
  const std::string othersVideo = uploaded(UploadKind::Video, "别人", "o.mp4");
  const std::string othersCover = uploaded(UploadKind::Cover, "别人", "o.jpg");
  struct Case {
    const char* what;
    Json body;
    int minChars, maxChars;
    const char* refusal;
  };
  const Case cases[] = {
      {"no video", request("", cover, "t", 17, 9), 1, 30, "视频还没有上传完成"},
      {"unknown video", request("nope", cover, "t", 17, 9), 1, 30, "视频还没有上传完成"},
      {"video still processing", request(processing, cover, "t", 17, 9), 1, 30, "视频还没有上传完成"},
      {"another account's video", request(othersVideo, cover, "t", 17, 9), 1, 30, "视频还没有上传完成"},
      {"cover as video", request(cover, cover, "t", 17, 9), 1, 30, "视频还没有上传完成"},
      {"no cover", request(video, "", "t", 17, 9), 1, 30, "请上传封面"},
      {"video as cover", request(video, video, "t", 17, 9), 1, 30, "请上传封面"},
      {"another account's cover", request(video, othersCover, "t", 17, 9), 1, 30, "请上传封面"},
      {"blank title", request(video, cover, "  ", 17, 9), 1, 30, "标题需为1-30个字"},
      {"title over the range", request(video, cover, std::string(31, 'x'), 17, 9), 1, 30, "标题需为1-30个字"},
      {"title under the range", request(video, cover, "四个字呀", 17, 9), 5, 72, "标题需为5-72个字"},
      {"blank description", request(video, cover, "t", 17, 9, " "), 1, 30, "请填写简介"},
      {"unknown channel", request(video, cover, "t", 16, 0), 1, 30, "请选择分类"},
      {"channel needs its sub-category", request(video, cover, "t", 17, 0), 1, 30, "请选择二级分类"},
      {"sub-category of another channel", request(video, cover, "t", 17, 4), 1, 30, "请选择二级分类"},
  };
  for (const Case& c : cases) {
    const CheckedPublication checked =
        PublicationCheck(uploads, c.minChars, c.maxChars).check(c.body, "阿强");
    EXPECT_FALSE(checked.accepted()) << c.what;
    EXPECT_EQ(checked.refusalStatus, 400) << c.what;
    EXPECT_EQ(checked.refusal, c.refusal) << c.what;
  }
  // Members of the wrong type count as missing.
  Json typed = request(video, cover, "t", 17, 9);
  typed["channelId"] = "17";
  EXPECT_EQ(PublicationCheck(uploads, 1, 30).check(typed, "阿强").refusal, "请选择分类");
}

TEST_F(PublicationCheckTest, AnAcceptedRequestPublishesTheAccountsUploadsUnderItsCategories) {
  const std::string video = uploaded(UploadKind::Video, "阿强", "v.mp4");
  const std::string cover = uploaded(UploadKind::Cover, "阿强", "v.jpg");
  const PublicationCheck check(uploads, 1, 30);

  CheckedPublication checked = check.check(request(video, cover, "  三十个字以内的标题 ", 17, 9), "阿强");
  ASSERT_TRUE(checked.accepted()) << checked.refusal;
  EXPECT_EQ(checked.videoId, video);
  EXPECT_EQ(checked.coverId, cover);
  const Publication& publication = checked.publication;
  EXPECT_EQ(publication.nickname, "阿强");
  EXPECT_EQ(publication.title, "三十个字以内的标题");
  EXPECT_EQ(publication.description, "简介");
  EXPECT_EQ(publication.channelId, 17);
  EXPECT_EQ(publication.channel, "体育");
  EXPECT_EQ(publication.categoryId, 9);
  EXPECT_EQ(publication.category, "篮球");
  EXPECT_EQ(publication.video, uploads.status(video)->file);
  EXPECT_EQ(publication.cover, uploads.status(cover)->file);
  EXPECT_EQ(publication.video.size, std::string("bytes of v.mp4").size());
  EXPECT_EQ(publication.video.sha256.size(), 64u);
  EXPECT_EQ(publication.id, 0);
  EXPECT_EQ(publication.time, "");

  // A channel without sub-categories takes none, whatever the request names.
  checked = check.check(request(video, cover, "t", 15, 9), "阿强");
  ASSERT_TRUE(checked.accepted()) << checked.refusal;
  EXPECT_EQ(checked.publication.channel, "财经");
  EXPECT_EQ(checked.publication.categoryId, 0);
  EXPECT_EQ(checked.publication.category, "");
}

}  // namespace
}  // namespace vidrella::practice
